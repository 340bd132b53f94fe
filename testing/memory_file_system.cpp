// SPDX-License-Identifier: MIT
#include "testing/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <random>
#include <set>
#include <utility>

namespace korbilan::testing {
namespace {

// The slash added at the end closes the last name, so nothing is left over after the loop. Empty
// parts vanish: "/home//user/" gives home and user, and "/" gives none. "." and ".." are kept as
// parts.
std::vector<std::string> partsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// The permission bits that apply to the runner: root may do anything.
bool permits(const MemoryFileSystem::Node& node, std::uint32_t user,
             const std::vector<std::uint32_t>& groups, std::uint32_t bit) {
  // Root is answered first, so neither the mode nor readOnlyUsers can hold it back. For others
  // readOnlyUsers beats the mode, even for the owner.
  if (user == 0) return true;
  if (bit == 02 && std::ranges::find(node.readOnlyUsers, user) != node.readOnlyUsers.end())
    return false;
  // One class of bits decides, with no falling through to the next. With mode 0640 and bit 04, the
  // owner tests 0400 and a group member 0040, both set; anyone else tests 04 and is refused. An
  // owner without the bit is refused even if the group has it.
  if (node.owner == user) return (node.mode & (bit << 6)) != 0;
  if (std::ranges::find(groups, node.group) != groups.end()) return (node.mode & (bit << 3)) != 0;
  return (node.mode & bit) != 0;
}

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kBlock = 4096;

// A name the tests made, or a directory level the run made (the platform
// flushes the parent of each it makes): on disk at once.
void settleEntry(MemoryFileSystem::Node& dir, const std::string& name) {
  const auto& node = dir.entries.at(name);
  dir.diskEntries[name] = node;
  for (auto& state : dir.unflushed) state[name] = node;
  node->diskBytes = node->bytes;
  node->diskAttributes = node->attributes;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() : root_(std::make_shared<Node>()) {
  root_->directory = true;
  root_->mode = 0755;
  root_->inode = nextInode_++;
}

void MemoryFileSystem::settle() {
  std::set<Node*> seen;
  std::function<void(Node&)> visit = [&](Node& node) {
    if (!seen.insert(&node).second) return;
    node.diskBytes = node.bytes;
    node.diskAttributes = node.attributes;
    node.diskEntries = node.entries;
    node.unflushed.clear();
    node.unflushedSizes.clear();
    for (auto& [name, child] : node.entries) visit(*child);
  };
  visit(*root_);
}

void MemoryFileSystem::entriesChanged(Node& dir) { dir.unflushed.push_back(dir.entries); }

int MemoryFileSystem::grow(const Node& file, std::uint64_t size) {
  if (size <= file.bytes.size()) return 0;
  if (sizeLimit_ && size > *sizeLimit_) return EFBIG;
  if (room_ && size - file.bytes.size() > *room_) return ENOSPC;
  return 0;
}

void MemoryFileSystem::powerLoss() { cutPower(std::nullopt); }
void MemoryFileSystem::powerLoss(std::uint64_t seed) { cutPower(seed); }

void MemoryFileSystem::cutPower(std::optional<std::uint64_t> seed) {
  open_.clear();
  std::mt19937_64 chance(seed.value_or(0));
  auto either = [&] { return seed && (chance() & 1) != 0; };
  std::set<Node*> seen;
  std::map<Node*, std::uint64_t> links;
  std::function<void(const std::shared_ptr<Node>&)> visit = [&](const std::shared_ptr<Node>& node) {
    ++links[node.get()];
    if (!seen.insert(node.get()).second) return;
    if (node->directory) {
      if (seed && !node->unflushed.empty()) {
        const auto kept = static_cast<std::size_t>(chance() % (node->unflushed.size() + 1));
        if (kept > 0) node->diskEntries = node->unflushed[kept - 1];
      }
      node->entries = node->diskEntries;
      node->unflushed.clear();
      for (const auto& [name, child] : node->entries) visit(child);
      return;
    }
    if (seed) {
      const std::vector<std::uint8_t>& left = node->bytes;
      const std::vector<std::uint8_t>& flushed = node->diskBytes;
      std::uint64_t size = flushed.size();
      if (!node->unflushedSizes.empty()) {
        const auto kept = static_cast<std::size_t>(chance() % (node->unflushedSizes.size() + 1));
        if (kept > 0) size = node->unflushedSizes[kept - 1];
      }
      std::vector<std::uint8_t> mixed(static_cast<std::size_t>(size), 0);
      for (std::uint64_t at = 0; at < mixed.size(); at += kSector) {
        const auto& from = either() ? left : flushed;
        for (std::uint64_t i = at; i < std::min<std::uint64_t>(at + kSector, mixed.size()); ++i)
          mixed[static_cast<std::size_t>(i)] =
              i < from.size() ? from[static_cast<std::size_t>(i)] : 0;
      }
      node->diskBytes = std::move(mixed);
      if (either()) node->diskAttributes = node->attributes;
    }
    node->bytes = node->diskBytes;
    node->attributes = node->diskAttributes;
    node->unflushedSizes.clear();
  };
  visit(root_);
  for (Node* node : seen) {
    if (!node->directory) node->links = links[node];
  }
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::directory(const std::string& path,
                                                                    bool create) {
  if (!create) return lookUp(path);
  std::shared_ptr<Node> at = root_;
  for (const std::string& part : partsOf(path)) {
    auto found = at->entries.find(part);
    if (found == at->entries.end()) {
      auto made = std::make_shared<Node>();
      made->directory = true;
      made->mode = 0755;
      made->owner = user_;
      made->inode = nextInode_++;
      found = at->entries.emplace(part, made).first;
      settleEntry(*at, part);
    }
    at = found->second;
  }
  return at;
}

// Numbers are not handed out again after a close or a restart, so a stale handle finds nothing
// instead of someone else's file.
Handle MemoryFileSystem::add(std::shared_ptr<Node> node, bool writable, std::string path) {
  const Handle handle = next_++;
  open_[handle] = Open{std::move(node), writable, {}, std::move(path)};
  return handle;
}

// Resolves a path to a canonical directory path, following links. done holds the parts already
// settled; rest holds those still to walk, reversed so that the next one is at the back. From
// /home/user, "../x" drops user and then looks for x in /home. The starting directory must already
// be in the tree.
Result<std::string> MemoryFileSystem::resolve(Handle at, const std::string& path) {
  std::string from = workingDirectory_;
  if (at != kWorkingDirectory) {
    const Open* dir = find(at);
    if (dir == nullptr || !dir->node->directory) return {{}, EBADF};
    from = dir->path;
  }
  std::vector<std::string> done = partsOf(path.starts_with('/') ? "/" : from);
  std::vector<std::string> rest = partsOf(path);
  std::ranges::reverse(rest);
  for (int links = 0; !rest.empty();) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part == ".") continue;
    // At the root ".." stays at the root, as it does on a real system.
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    // Looked up without following links, which works because parts go into done only once they are
    // found to be real directories.
    std::string here;
    for (const std::string& d : done) here += "/" + d;
    const auto dir = lookUp(here);
    const auto found = dir->entries.find(part);
    if (found == dir->entries.end()) return {{}, ENOENT};
    if (const auto& target = found->second->linkTarget) {
      // The 41st link gives ELOOP, so links that lead back to themselves cannot loop for good.
      if (++links > 40) return {{}, ELOOP};
      if (target->starts_with('/')) done.clear();
      auto more = partsOf(*target);
      // The target's parts go on top of what is left, so they are walked first. The link's own
      // name never enters done, so a relative target starts in the link's directory. In /a, with l
      // pointing to "../b", the path "l/c" leaves rest as c, b, ".." and ends at /b/c.
      rest.insert(rest.end(), more.rbegin(), more.rend());
      continue;
    }
    // This holds for the last part too, so a path that ends at a plain file fails.
    if (!found->second->directory) return {{}, ENOTDIR};
    done.push_back(part);
  }
  std::string resolved;
  for (const std::string& d : done) resolved += "/" + d;
  return {resolved.empty() ? "/" : resolved, 0};
}

Result<Handle> MemoryFileSystem::openDirectory(Handle at, const std::string& path) {
  const auto resolved = resolve(at, path);
  if (resolved.error != 0) return {kNoHandle, resolved.error};
  // The canonical path is kept with the handle: pathOf() returns it, and resolve() starts from it
  // for paths relative to this handle.
  return {add(lookUp(resolved.value), false, resolved.value), 0};
}

// Opens the entry itself, whatever its kind, so a link is not followed. readLink() with an empty
// name can then read the target through this handle.
Result<Handle> MemoryFileSystem::openLink(Handle dir, const std::string& name) {
  Open* at = find(dir);
  if (at == nullptr || !at->node->directory) return {kNoHandle, EBADF};
  const auto found = at->node->entries.find(name);
  if (found == at->node->entries.end()) return {kNoHandle, ENOENT};
  return {add(found->second, false), 0};
}

Result<std::string> MemoryFileSystem::readLink(Handle dir, const std::string& name) {
  Open* at = find(dir);
  if (at == nullptr) return {{}, EBADF};
  // An empty name means the node the handle is open on, which may itself be a link; otherwise the
  // handle must be a directory. In both cases EINVAL says that the node is no link.
  if (name.empty()) {
    if (!at->node->linkTarget) return {{}, EINVAL};
    return {*at->node->linkTarget, 0};
  }
  if (!at->node->directory) return {{}, EBADF};
  const auto found = at->node->entries.find(name);
  if (found == at->node->entries.end()) return {{}, ENOENT};
  if (!found->second->linkTarget) return {{}, EINVAL};
  return {*found->second->linkTarget, 0};
}

MemoryFileSystem::Open* MemoryFileSystem::find(Handle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

// The overload for setting up a test: it makes whatever is missing, where the one that takes a
// starting handle reports ENOENT.
Handle MemoryFileSystem::openDirectory(const std::string& path) {
  const auto made = directory(path, true);
  std::string canonical;
  for (const std::string& part : partsOf(path)) canonical += "/" + part;
  return add(made, false, canonical.empty() ? "/" : canonical);
}

void MemoryFileSystem::symlink(const std::string& dir, const std::string& name,
                               const std::string& target, std::uint32_t owner) {
  auto link = std::make_shared<Node>();
  link->linkTarget = target;
  link->owner = owner;
  link->mode = 0777;
  link->inode = nextInode_++;
  touch(*link);
  const auto at = directory(dir, true);
  at->entries[name] = link;
  settleEntry(*at, name);
}

void MemoryFileSystem::putFile(const std::string& dir, const std::string& name,
                               std::vector<std::uint8_t> bytes, std::uint32_t owner,
                               std::uint32_t mode) {
  auto file = std::make_shared<Node>();
  file->bytes = std::move(bytes);
  file->owner = owner;
  file->group = owner;  // each user's own group, as most systems give them
  file->mode = mode;
  file->inode = nextInode_++;
  touch(*file);
  const auto at = directory(dir, true);
  at->entries[name] = file;
  settleEntry(*at, name);
}

// Expects a canonical path, since links, "." and ".." get no special treatment. The last part may
// be a file.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::lookUp(const std::string& path) const {
  std::shared_ptr<Node> at = root_;
  for (const std::string& part : partsOf(path)) {
    const auto found = at->entries.find(part);
    if (found == at->entries.end()) return nullptr;
    at = found->second;
  }
  return at;
}

std::optional<std::vector<std::uint8_t>> MemoryFileSystem::bytesOf(const std::string& dir,
                                                                   const std::string& name) const {
  const auto at = lookUp(dir);
  // A missing directory and a missing name both give nothing, while an empty file gives an empty
  // vector.
  if (!at || !at->entries.contains(name)) return std::nullopt;
  return at->entries.at(name)->bytes;
}

std::vector<std::string> MemoryFileSystem::names(const std::string& dir) const {
  std::vector<std::string> found;
  if (const auto at = lookUp(dir)) {
    for (const auto& [name, node] : at->entries) found.push_back(name);
  }
  return found;
}

// An empty name means the directory itself. The pointer does not keep the node alive, and changes
// made through it move no times unless the caller sets them.
MemoryFileSystem::Node* MemoryFileSystem::node(const std::string& dir, const std::string& name) {
  const auto at = directory(dir, false);
  if (!at) return nullptr;
  if (name.empty()) return at.get();
  const auto found = at->entries.find(name);
  return found == at->entries.end() ? nullptr : found->second.get();
}

void MemoryFileSystem::link(const std::string& dir, const std::string& name,
                            const std::string& newName) {
  const auto at = directory(dir, false);
  auto file = at->entries.at(name);
  ++file->links;
  at->entries[newName] = file;
  settleEntry(*at, newName);
}

void MemoryFileSystem::linkInto(const std::string& dir, const std::string& name,
                                const std::string& otherDir, const std::string& newName) {
  auto file = directory(dir, false)->entries.at(name);
  ++file->links;
  const auto other = directory(otherDir, true);
  other->entries[newName] = file;
  settleEntry(*other, newName);
}

void MemoryFileSystem::replaceReusingInode(const std::string& dir, const std::string& name,
                                           std::vector<std::uint8_t> bytes) {
  const auto at = directory(dir, false);
  const auto old = at->entries.at(name);
  auto file = std::make_shared<Node>(*old);
  file->bytes = std::move(bytes);
  file->attributes.clear();
  touch(*file);
  at->entries[name] = file;
  settleEntry(*at, name);
}

// Locks live in the handle table, so they go with it. The tree stays as it was, with writes that
// were never synced.
void MemoryFileSystem::restart() { open_.clear(); }

Handle MemoryFileSystem::holdLock(const std::string& dir, const std::string& name,
                                  bool otherProgramsKind) {
  const Handle handle = add(directory(dir, false)->entries.at(name), true);
  open_[handle].locks[otherProgramsKind ? 1 : 0] = LockKind::Exclusive;
  // Not the run's: the next handle number is left for it.
  return handle;
}

// Time is a counter, so successive changes get different stamps without a real clock: at 5, both
// times become 5 and the next change gets 6. Calls that alter only mode, group or attributes set
// changed alone.
void MemoryFileSystem::touch(Node& node) {
  node.modified = clock_;
  node.changed = clock_++;
}

FileStatus MemoryFileSystem::statusOfNode(const Node& node) const {
  FileStatus status;
  status.kind = node.linkTarget  ? FileKind::Link
                : node.directory ? FileKind::Directory
                : node.fifo      ? FileKind::Other
                                 : FileKind::Regular;
  status.device = node.device != 0 ? node.device : device_;
  status.inode = node.inode;
  status.size = node.bytes.size();
  status.links = node.links;
  status.mode = node.mode;
  status.owner = node.owner;
  status.group = node.group;
  status.modified = {node.modified, 0};
  status.changed = {node.changed, 0};
  status.appendOnly = node.appendOnly;
  return status;
}

Result<Handle> MemoryFileSystem::open(Handle dir, const std::string& name, Access access,
                                      Create create, std::uint32_t mode) {
  Open* at = find(dir);
  if (at == nullptr || !at->node->directory) return {kNoHandle, EBADF};
  const auto groups = groupsOf(user_);
  const auto found = at->node->entries.find(name);
  if (found != at->node->entries.end()) {
    if (create == Create::Exclusive) return {kNoHandle, EEXIST};
    if (found->second->linkTarget) return {kNoHandle, ELOOP};  // never followed
    if (found->second->directory && access == Access::ReadWrite) return {kNoHandle, EISDIR};
    const bool readable = permits(*found->second, user_, groups, 04);
    const bool writable = permits(*found->second, user_, groups, 02);
    if (!readable || (access == Access::ReadWrite && !writable)) return {kNoHandle, EACCES};
    return {add(found->second, access == Access::ReadWrite), 0};
  }
  if (create == Create::No) return {kNoHandle, ENOENT};
  if (!permits(*at->node, user_, groups, 02) || at->node->noMoreFiles) return {kNoHandle, EACCES};
  auto file = std::make_shared<Node>();
  file->inode = nextInode_++;
  file->mode = mode;
  file->owner = user_;
  file->group = groups.empty() ? user_ : groups.front();
  touch(*file);
  at->node->entries[name] = file;
  entriesChanged(*at->node);
  touch(*at->node);
  return {add(file, access == Access::ReadWrite), 0};
}

// A second close of the same handle gives EBADF. Its locks go with the table entry.
int MemoryFileSystem::close(Handle handle) { return open_.erase(handle) == 1 ? 0 : EBADF; }

Result<std::size_t> MemoryFileSystem::read(Handle handle, std::span<std::uint8_t> out,
                                           std::uint64_t at) {
  Open* file = find(handle);
  if (file == nullptr) return {0, EBADF};
  const auto& bytes = file->node->bytes;
  if (at >= bytes.size()) return {0, 0};
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes.size() - at));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, out.begin());
  return {count, 0};
}

int MemoryFileSystem::write(Handle handle, std::span<const std::uint8_t> bytes, std::uint64_t at) {
  Open* file = find(handle);
  if (file == nullptr || !file->writable) return EBADF;
  auto& data = file->node->bytes;
  int error = grow(*file->node, at + bytes.size());
  // Past a file-size limit, what fits goes first.
  if (error == EFBIG && at < *sizeLimit_)
    bytes = bytes.first(static_cast<std::size_t>(*sizeLimit_ - at));
  else if (error != 0)
    return error;
  if (room_ && data.size() < at + bytes.size()) *room_ -= at + bytes.size() - data.size();
  if (data.size() < at + bytes.size()) {
    data.resize(static_cast<std::size_t>(at + bytes.size()), 0);
    resized(*file->node);
  }
  std::ranges::copy(bytes, data.begin() + static_cast<std::ptrdiff_t>(at));
  touch(*file->node);
  return error;
}

int MemoryFileSystem::sync(Handle handle) {
  Open* open = find(handle);
  if (open == nullptr) return EBADF;
  Node& node = *open->node;
  if (node.directory) {
    node.diskEntries = node.entries;
    node.unflushed.clear();
  } else {
    node.diskBytes = node.bytes;
    node.diskAttributes = node.attributes;
    node.unflushedSizes.clear();
  }
  return 0;
}

int MemoryFileSystem::resize(Handle handle, std::uint64_t size) {
  Open* file = find(handle);
  if (file == nullptr || !file->writable) return EBADF;
  if (const int error = grow(*file->node, size)) return error;
  if (room_) *room_ += file->node->bytes.size() - size;
  file->node->bytes.resize(static_cast<std::size_t>(size), 0);
  resized(*file->node);
  touch(*file->node);
  return 0;
}

int MemoryFileSystem::reserve(Handle handle, std::uint64_t size) {
  Open* file = find(handle);
  if (file == nullptr) return EBADF;
  if (noReserve_) return EOPNOTSUPP;
  const int error = grow(*file->node, size);
  if (error == ENOSPC) {
    // Blocks are taken while there are any, and the length goes with them.
    auto& bytes = file->node->bytes;
    const std::uint64_t reached = (bytes.size() + *room_) / kBlock * kBlock;
    if (reached > bytes.size()) {
      *room_ -= reached - bytes.size();
      bytes.resize(static_cast<std::size_t>(reached), 0);
      resized(*file->node);
      touch(*file->node);
    }
  }
  return error;
}

int MemoryFileSystem::rename(Handle dir, const std::string& from, const std::string& to) {
  Open* at = find(dir);
  if (at == nullptr) return EBADF;
  auto& entries = at->node->entries;
  if (!entries.contains(from)) return ENOENT;
  if (at->node->appendOnly) return EPERM;
  if (entries.contains(to) && entries[to] != entries[from]) --entries[to]->links;
  entries[to] = entries[from];
  entries.erase(from);
  entriesChanged(*at->node);
  touch(*at->node);
  return 0;
}

int MemoryFileSystem::remove(Handle dir, const std::string& name) {
  Open* at = find(dir);
  if (at == nullptr) return EBADF;
  auto& entries = at->node->entries;
  const auto found = entries.find(name);
  if (found == entries.end()) return ENOENT;
  const bool sticky = (at->node->mode & kSticky) != 0;
  if (user_ != 0 && (at->node->appendOnly || !permits(*at->node, user_, groupsOf(user_), 02) ||
                     (sticky && found->second->owner != user_ && at->node->owner != user_)))
    return EPERM;
  --found->second->links;
  entries.erase(found);
  entriesChanged(*at->node);
  touch(*at->node);
  return 0;
}

// Locks belong to handles but conflict by node, so two handles of the same run can shut each other
// out. Shared locks coexist; an exclusive one on either side is refused at once, without waiting,
// and the handle keeps the lock it had. Its own lock is skipped, so a lone holder can go from
// shared to exclusive. The two slots never affect each other.
int MemoryFileSystem::takeLock(Handle handle, LockKind kind, int which) {
  Open* file = find(handle);
  if (file == nullptr) return EBADF;
  for (const auto& [other, open] : open_) {
    if (other == handle || open.node != file->node || !open.locks[which]) continue;
    if (kind == LockKind::Exclusive || *open.locks[which] == LockKind::Exclusive)
      return EWOULDBLOCK;
  }
  file->locks[which] = kind;
  return 0;
}

int MemoryFileSystem::lock(Handle handle, LockKind kind) { return takeLock(handle, kind, 0); }

int MemoryFileSystem::lockAgainstOtherPrograms(Handle handle, LockKind kind) {
  return takeLock(handle, kind, 1);
}

int MemoryFileSystem::waitForLockOf(Handle handle, LockKind kind, int which) {
  ++waits;
  const int error = takeLock(handle, kind, which);
  if (error != EWOULDBLOCK || !whileWaiting) return error;
  std::exchange(whileWaiting, {})();
  return takeLock(handle, kind, which);
}

int MemoryFileSystem::waitForLock(Handle handle, LockKind kind, Deadline) {
  return waitForLockOf(handle, kind, 0);
}

int MemoryFileSystem::waitForLockAgainstOtherPrograms(Handle handle, LockKind kind, Deadline) {
  return waitForLockOf(handle, kind, 1);
}

Result<FileStatus> MemoryFileSystem::status(Handle handle) {
  Open* file = find(handle);
  if (file == nullptr) return {{}, EBADF};
  return {statusOfNode(*file->node), 0};
}

// Describes the entry itself, so a link yields its own status and not its target's.
Result<FileStatus> MemoryFileSystem::statusOf(Handle dir, const std::string& name) {
  Open* at = find(dir);
  if (at == nullptr) return {{}, EBADF};
  const auto found = at->node->entries.find(name);
  if (found == at->node->entries.end()) return {{}, ENOENT};
  return {statusOfNode(*found->second), 0};
}

Result<std::vector<std::string>> MemoryFileSystem::list(Handle dir) {
  Open* at = find(dir);
  if (at == nullptr) return {{}, EBADF};
  // A real directory listing has these two names as well, so callers must be ready to skip them.
  std::vector<std::string> found{".", ".."};
  for (const auto& [name, node] : at->node->entries) found.push_back(name);
  return {found, 0};
}

int MemoryFileSystem::setMode(Handle handle, std::uint32_t mode) {
  Open* file = find(handle);
  if (file == nullptr) return EBADF;
  if (user_ != 0 && file->node->owner != user_) return EPERM;
  file->node->mode = mode;
  // The contents are untouched, so modified stays as it is.
  file->node->changed = clock_++;
  return 0;
}

// There are no holes here: the whole range asked about is reported as data, without a look at the
// node's length.
Result<DataExtent> MemoryFileSystem::nextData(Handle handle, std::uint64_t at, std::uint64_t size) {
  if (find(handle) == nullptr) return {{}, EBADF};
  return {{at, size}, 0};
}

Result<std::vector<std::uint8_t>> MemoryFileSystem::attribute(Handle handle,
                                                              const std::string& name) {
  Open* file = find(handle);
  if (file == nullptr) return {{}, EBADF};
  const auto found = file->node->attributes.find(name);
  // ENODATA tells an attribute that is not there from one with an empty value.
  if (found == file->node->attributes.end()) return {{}, ENODATA};
  return {found->second, 0};
}

Result<std::string> MemoryFileSystem::pathOf(Handle dir) {
  Open* at = find(dir);
  if (at == nullptr || !at->node->directory) return {{}, EBADF};
  // This is the path noted when the handle was opened, so a later rename does not show in it.
  return {at->path, 0};
}

int MemoryFileSystem::setGroup(Handle handle, std::uint32_t group) {
  Open* file = find(handle);
  if (file == nullptr) return EBADF;
  const auto groups = groupsOf(user_);
  // An owner may choose only among the groups they belong to; root may set any.
  if (user_ != 0 &&
      (file->node->owner != user_ || std::ranges::find(groups, group) == groups.end()))
    return EPERM;
  file->node->group = group;
  file->node->changed = clock_++;
  return 0;
}

int MemoryFileSystem::setAttribute(Handle handle, const std::string& name,
                                   std::span<const std::uint8_t> value) {
  Open* file = find(handle);
  if (file == nullptr) return EBADF;
  // Asked before permissions, so even root gets ENOTSUP, as on a file system without such
  // attributes. What counts below is the node's mode now, not whether the handle was opened for
  // writing.
  if (file->node->refusesUserAttributes) return ENOTSUP;
  // The kernel's own rule for user attributes: only who may write the file.
  if (!permits(*file->node, user_, groupsOf(user_), 02)) return EACCES;
  file->node->attributes[name] = {value.begin(), value.end()};
  file->node->changed = clock_++;
  return 0;
}

int MemoryFileSystem::removeAttribute(Handle handle, const std::string& name) {
  Open* file = find(handle);
  if (file == nullptr) return EBADF;
  if (!permits(*file->node, user_, groupsOf(user_), 02)) return EACCES;
  if (file->node->attributes.erase(name) == 0) return ENODATA;
  file->node->changed = clock_++;
  return 0;
}

Result<bool> MemoryFileSystem::carryAttributes(Handle from, Handle to) {
  Open* source = find(from);
  Open* copy = find(to);
  if (source == nullptr || copy == nullptr) return {false, EBADF};
  // Only root may give a file away.
  if (user_ != 0 && source->node->owner != user_) return {false, 0};
  copy->node->owner = source->node->owner;
  copy->node->group = source->node->group;
  copy->node->mode = source->node->mode;
  // Replaces the copy's whole set, so attributes put on it before this call are lost. The journal
  // mark alone is left behind and has to be set on the copy separately if wanted.
  copy->node->attributes = source->node->attributes;
  copy->node->attributes.erase(kJournalMarkAttribute);
  return {true, 0};
}

// A user without an entry belongs to one group with the user's own number, which matches the group
// putFile() gives a file. open() gives new files the first group of the list.
std::vector<std::uint32_t> MemoryFileSystem::groupsOf(std::uint32_t user) {
  const auto found = groups_.find(user);
  return found == groups_.end() ? std::vector<std::uint32_t>{user} : found->second;
}

int MemoryFileSystem::random(std::span<std::uint8_t> out) {
  ++randomCalls;
  for (auto& byte : out) {
    // A linear congruential generator: the same starting state gives the same bytes, so runs can
    // be repeated. The top byte is taken because the low bits of such a generator repeat after
    // short cycles.
    randomState_ = randomState_ * 6364136223846793005u + 1442695040888963407u;
    byte = static_cast<std::uint8_t>(randomState_ >> 56);
  }
  return 0;
}

Result<Handle> MemoryFileSystem::stateDirectory(bool create) {
  if (statePath_.empty()) return {kNoHandle, ENOENT};  // no HOME to put it in
  const auto at = directory(statePath_, create);
  if (!at) return {kNoHandle, ENOENT};
  return {add(at, false, statePath_), 0};
}

}  // namespace korbilan::testing
