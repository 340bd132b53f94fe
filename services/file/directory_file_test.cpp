// SPDX-License-Identifier: MIT
#include "services/file/directory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/file/hidden_names.h"
#include "services/file/journal_format.h"
#include "services/file/journal_mark.h"
#include "testing/faulty_file_system.h"
#include "testing/helpers.h"
#include "testing/memory_file_system.h"
#include "testing/recording_signal_hooks.h"

namespace korbilan {
namespace {

using testing::Bytes;
using testing::Call;
using testing::FaultyFileSystem;
using testing::MemoryFileSystem;
using testing::RecordingSignalHooks;

constexpr char kDir[] = "/home/shared";
constexpr char kName[] = "VORPEL.FON";
constexpr std::size_t kRecord = 48;
constexpr std::size_t kRecords = 200;
constexpr std::uint32_t kRunner = 1000;

// 200 records, each filled with one byte: first, first + step, ...
Bytes records(int first, int step) {
  Bytes bytes;
  for (std::size_t k = 0; k < kRecords; ++k)
    bytes.insert(bytes.end(), kRecord,
                 static_cast<std::uint8_t>(first + step * static_cast<int>(k)));
  return bytes;
}
const Bytes kOld = records(1, 1);
const Bytes kNew = records(200, -1);

// How a run ends that is cut short: the process killed, or the power cut,
// the disk keeping only what was flushed, or that and some of the rest.
struct Cut {
  bool power = false;
  std::optional<std::uint64_t> seed;
};
std::string describe(const Cut& cut) {
  if (!cut.power) return "killed";
  return cut.seed ? "power cut, seed " + std::to_string(*cut.seed) : "power cut";
}
// Each way, at the n-th call of a run: a few seeds of its own for each call,
// so that what a disk keeps differs from call to call.
std::vector<Cut> cutsAt(int n) {
  std::vector<Cut> cuts{{false, std::nullopt}, {true, std::nullopt}};
  for (std::uint64_t s = 0; s < 4; ++s)
    cuts.push_back({true, static_cast<std::uint64_t>(n) * 4 + s});
  return cuts;
}

// One machine: the file system with its faults, the signal hooks, and the
// directory file VORPEL.FON of the runner's, as the tests begin.
struct Machine {
  Machine() {
    disk.putFile(kDir, kName, kOld, kRunner, 0644);
    disk.setWorkingDirectory(kDir);
  }

  // Opened by its name, as a run opens it: for writing where this user may,
  // else to read.
  std::unique_ptr<DirectoryFile> open() {
    auto file = std::make_unique<DirectoryFile>(files, signals);
    if (!backup.empty()) file->keepBackupAs(backup);
    file->open(kName);
    return file;
  }
  std::string backup;    // the name a backup is kept under, when the test asks for one
  Bytes written = kNew;  // what a run writes

  // A run from open to close: the new directory written record by record
  // and committed when rewrite is true. The failure it ended with, if any.
  std::optional<Failure> run(bool rewrite = true, const std::function<void()>& opened = {}) {
    try {
      auto file = open();
      if (opened) opened();
      if (rewrite) {
        for (std::size_t k = 0; k < kRecords; ++k)
          file->write(k * kRecord, std::span(written).subspan(k * kRecord, kRecord));
        file->commit();
        path = file->path();
        for (const std::string& line : file->warnings()) warning += line;
      }
      file->close();
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  // A run killed at the n-th call of this kind from its start, and the
  // machine started again after it (after a power loss where cut says so);
  // false when the run ended first.
  bool killedRun(Call call, int n, bool rewrite = true, const Cut& cut = {}) {
    files.killAt(call, n);
    run(rewrite);
    const bool killed = files.killed();
    files.reset();
    end(cut);
    return killed;
  }
  void end(const Cut& cut) {
    if (!cut.power) return disk.restart();
    if (cut.seed) return disk.powerLoss(*cut.seed);
    disk.powerLoss();
  }

  Bytes file() const { return disk.bytesOf(kDir, kName).value_or(Bytes{}); }
  bool marked() { return disk.node(kDir, kName)->attributes.contains(kJournalMarkAttribute); }
  // Opened to read only, as a listing does; the failure, if any.
  std::optional<Failure> read() {
    try {
      DirectoryFile file(files, signals);
      file.openToRead(kName);
      file.close();
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }
  std::vector<std::string> journals(const std::string& dir = kDir) const {
    std::vector<std::string> found;
    for (const std::string& name : disk.names(dir)) {
      if (name != kName && name != "DIALER.FON" && name != "VORPEL.FON~") found.push_back(name);
    }
    return found;
  }
  // Every staged copy or whole journal left: a journal cut short before it
  // was whole may stay, being nobody's to apply.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const std::string& dir : {std::string(kDir), disk.stateDirectoryPath()}) {
      for (const std::string& name : journals(dir)) {
        const Bytes bytes = *disk.bytesOf(dir, name);
        if (isStagedCopyOf(name, kName) || readJournal(bytes, kOld.size()))
          found.push_back(dir + "/" + name);
      }
    }
    return found;
  }

  MemoryFileSystem disk;
  FaultyFileSystem files{disk};
  RecordingSignalHooks signals;
  WritePath path = WritePath::Undecided;
  std::string warning;
};

// Ways of making the rewrite go in place.
void secondLink(Machine& m) { m.disk.link(kDir, kName, "DIALER.FON"); }
void appendOnlyDirectory(Machine& m) { m.disk.node(kDir, "")->appendOnly = true; }
// One link, no room for a staged copy (its first write), and a file that
// takes no mark: in place, with a journal judged without one.
void noCopyNoMark(Machine& m) {
  m.disk.node(kDir, kName)->refusesUserAttributes = true;
  m.files.failAt(Call::Write, 1, ENOSPC);
}

TEST(DirectoryFile, EachWayIsTakenForItsReasonAndEndsWithTheNewDirectory) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> before;  // the machine as the run finds it
    std::function<void(Machine&)> opened;  // and what changes once it has opened the file
    WritePath path;
  } cases[] = {
      {"nothing in the way", {}, {}, WritePath::Staged},
      {"another name for the file", secondLink, {}, WritePath::JournalBeside},
      {"a rename refused",
       {},
       [](Machine& m) { m.files.failAt(Call::Rename, 1, EXDEV); },
       WritePath::JournalBeside},
      {"attributes the runner cannot give a copy",
       [](Machine& m) {
         m.disk.node(kDir, kName)->owner = 2000;
         m.disk.node(kDir, kName)->mode = 0666;
       },
       {},
       WritePath::JournalBeside},
      {"no room for the copy or a journal beside it",
       {},
       [](Machine& m) {
         m.files.failAt(Call::Open, 1, ENOSPC);
         m.files.failAt(Call::Open, 2, EDQUOT);
       },
       WritePath::JournalInStateDirectory},
      {"a directory that takes no new files",
       [](Machine& m) { m.disk.node(kDir, "")->noMoreFiles = true; },
       {},
       WritePath::JournalInStateDirectory},
      {"an append-only directory", appendOnlyDirectory, {}, WritePath::JournalInStateDirectory},
      // A name that exists is no reason to go without a journal.
      {"names taken", secondLink,
       [](Machine& m) {
         for (int n = 1; n <= 5; ++n) m.files.failAt(Call::Open, n, EEXIST);
       },
       WritePath::JournalBeside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.before) c.before(m);
    EXPECT_EQ(m.run(true,
                    [&] {
                      if (c.opened) c.opened(m);
                    }),
              std::nullopt);
    EXPECT_EQ(m.path, c.path) << describe(m.path);
    EXPECT_EQ(m.file(), kNew);
    EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
    EXPECT_EQ(m.warning, "");
    EXPECT_EQ(m.signals.states.back(), "VORPEL.FON was rewritten");
  }
}

TEST(DirectoryFile, WhereNoJournalCanBeMadeTheFileIsWrittenUnprotectedAndTheRunSaysSo) {
  Machine m;
  m.disk.node(kDir, "")->noMoreFiles = true;
  m.disk.openDirectory(m.disk.stateDirectoryPath());
  m.disk.node(m.disk.stateDirectoryPath(), "")->noMoreFiles = true;
  EXPECT_EQ(m.run(), std::nullopt);
  EXPECT_EQ(m.path, WritePath::Unprotected);
  EXPECT_EQ(m.file(), kNew);
  EXPECT_NE(m.warning.find("without a rollback journal"), std::string::npos) << m.warning;
  EXPECT_NE(std::ranges::find(m.signals.states,
                              "VORPEL.FON was being written without a journal and may be torn"),
            m.signals.states.end());
  // Without a HOME to put one in, the warning says there is no state directory, and why.
  Machine homeless;
  homeless.disk.node(kDir, "")->noMoreFiles = true;
  homeless.disk.setStateDirectory("");
  EXPECT_EQ(homeless.run(), std::nullopt);
  EXPECT_EQ(homeless.path, WritePath::Unprotected);
  EXPECT_EQ(homeless.warning,
            "VORPEL.FON was written in place without a rollback journal (none could be made "
            "beside it, and there is no state directory, as neither XDG_STATE_HOME nor HOME is "
            "set to an absolute path); a kill or power loss during those writes could have torn "
            "it");
}

TEST(DirectoryFile, AFileThatMayNotBeWrittenIsReadAndRefusesEveryWrite) {
  Machine m;
  m.disk.node(kDir, kName)->owner = 2000;
  const auto failure = m.run();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, ErrorCode::DiskWriteProtect);
  EXPECT_EQ(m.file(), kOld);
}

TEST(DirectoryFile, AKillAtAnyCallOfARewriteLeavesTheOldDirectoryOrTheNewOnceReopened) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> before;
    const char* reopenFrom = kDir;  // the directory of the name the next run opens
  } cases[] = {
      {"staged", {}},
      {"in place, journal beside", secondLink},
      {"in place, reopened through a link in another directory",
       [](Machine& m) { m.disk.linkInto(kDir, kName, "/home/other", kName); }, "/home/other"},
      {"in place, journal in the state directory", appendOnlyDirectory},
      {"in place, a file that takes no mark", noCopyNoMark},
  };
  for (const Case& c : cases) {
    int n = 1;
    for (bool more = true; more; ++n) {
      for (const Cut& cut : cutsAt(n)) {
        Machine m;
        if (c.before) c.before(m);
        if (!m.killedRun(Call::Any, n, true, cut)) {
          more = false;
          break;
        }
        m.disk.setWorkingDirectory(c.reopenFrom);
        // Staged, a rename is all or nothing; in place, the next opening puts it back.
        const bool staged = !c.before;
        const bool atOnce = !staged || m.file() == kOld || m.file() == kNew;
        const auto reopened = m.run(false);
        const bool whole = atOnce && !reopened && (m.file() == kOld || m.file() == kNew);
        // A journal no mark vouches for waits beside the name it was made
        // for, harmless, until a run through that name removes it.
        if (std::string(c.reopenFrom) != kDir) {
          m.disk.setWorkingDirectory(kDir);
          m.run(false);
        }
        const bool good = whole && m.leftovers().empty() && !m.marked();
        EXPECT_TRUE(good) << c.name << ", " << describe(cut) << " at call " << n << ": "
                          << (reopened ? "refused, " : "") << "left "
                          << ::testing::PrintToString(m.leftovers());
        if (!good) return;
      }
    }
    EXPECT_GT(n, static_cast<int>(kRecords)) << c.name << ": every record's write was a kill point";
  }
}

// A run killed while it wrote the hundredth record in place, the file torn
// half old, half new, and its journal beside it: marked, or of a file that
// takes no mark.
void tornByAKilledRun(Machine& m, bool marked = true) {
  if (marked) secondLink(m);
  if (!marked) noCopyNoMark(m);
  // The journal, then 99 records and half one (after the copy's write refused).
  ASSERT_TRUE(m.killedRun(Call::Write, marked ? 101 : 102));
  ASSERT_NE(m.file(), kOld);
  ASSERT_NE(m.file(), kNew);
  ASSERT_EQ(m.journals().size(), 1u);
}

TEST(DirectoryFile, AKillAtAnyStepOfARecoveryLeavesItForTheNextRun) {
  struct Case {
    const char* name;
    bool marked;
    const char* through = kDir;  // the directory of the name the put-back opens
  } cases[] = {
      {"marked", true},
      {"marked, through a link in another directory", true, "/home/other"},
      {"a file that takes no mark", false},
  };
  for (const Case& c : cases) {
    int n = 1;
    for (bool more = true; more; ++n) {
      for (const Cut& cut : cutsAt(n)) {
        Machine m;
        tornByAKilledRun(m, c.marked);
        if (std::string(c.through) != kDir) {
          m.disk.linkInto(kDir, kName, c.through, kName);
          m.disk.setWorkingDirectory(c.through);
        }
        if (!m.killedRun(Call::Any, n, false, cut)) {
          more = false;
          break;
        }
        const auto reopened = m.run(false);
        // A journal whose mark is gone waits, harmless, for a run through its own name.
        if (std::string(c.through) != kDir) {
          m.disk.setWorkingDirectory(kDir);
          m.run(false);
        }
        const bool good = !reopened && m.file() == kOld && m.journals().empty() && !m.marked();
        EXPECT_TRUE(good) << c.name << ": recovery " << describe(cut) << " at call " << n
                          << (reopened ? ": refused, reason " +
                                             std::to_string(static_cast<int>(reopened->reason)) +
                                             " " + reopened->detail
                                       : std::string())
                          << (m.file() == kOld ? "" : ", not the old directory") << ", left "
                          << ::testing::PrintToString(m.journals())
                          << (m.marked() ? ", marked" : "");
        if (!good) return;
      }
    }
    EXPECT_GT(n, 5) << c.name;
  }
}

// What a run that ended well did is on disk: the power cut after it leaves
// the new directory (or the old one put back), any backup it made, and
// nothing beside the file for the next run to judge.
TEST(DirectoryFile, APowerLossAfterARunThatEndedWellLeavesWhatItDid) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> before;
    bool rewrite = true;  // else a run that puts back what a killed run tore
    std::function<void(Machine&)> opened = {};
  } cases[] = {
      {"staged", {}},
      {"in place, journal beside", secondLink},
      {"in place, journal in the state directory", appendOnlyDirectory},
      {"in place, a file that takes no mark", noCopyNoMark},
      {"put back, marked", [](Machine& m) { tornByAKilledRun(m); }, false},
      {"put back, unmarked", [](Machine& m) { tornByAKilledRun(m, false); }, false},
      // No directory flush of the rewrite's own is there to carry the backup's name.
      {"a backup, then in place with a journal in the state directory",
       [](Machine& m) { m.backup = "VORPEL.FON~"; }, true,
       [](Machine& m) {
         m.files.failAt(Call::Open, 2, ENOSPC);  // the staged copy
         m.files.failAt(Call::Open, 3, ENOSPC);  // a journal beside
       }},
  };
  for (const Case& c : cases) {
    for (const Cut& cut : cutsAt(1)) {
      if (!cut.power) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + describe(cut));
      Machine m;
      if (c.before) c.before(m);
      ASSERT_EQ(m.run(c.rewrite,
                      [&] {
                        if (c.opened) c.opened(m);
                      }),
                std::nullopt);
      m.files.reset();
      m.end(cut);
      const Bytes expected = c.rewrite ? kNew : kOld;
      EXPECT_EQ(m.file(), expected);
      EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
      EXPECT_FALSE(m.marked());
      if (!m.backup.empty()) {
        EXPECT_EQ(m.disk.bytesOf(kDir, m.backup), kOld);
      }
      EXPECT_EQ(m.run(false), std::nullopt);
      EXPECT_EQ(m.file(), expected);
    }
  }
}

TEST(DirectoryFile, ARollbackThatFailsKeepsTheJournalAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> fault;
    int error;
  } cases[] = {
      {"EFBIG under a file-size limit", [](Machine& m) { m.files.failAt(Call::Write, 1, EFBIG); },
       EFBIG},
      {"EIO on the flush", [](Machine& m) { m.files.failAt(Call::Sync, 1, EIO); }, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    tornByAKilledRun(m);
    const Bytes torn = m.file();
    const std::string journal = m.journals().front();
    c.fault(m);
    const auto failure = m.run(false);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, ErrorCode::DiskMediaError);
    EXPECT_EQ(failure->error, c.error);
    EXPECT_EQ(failure->reason, FailureReason::RollbackFailed);
    EXPECT_EQ(failure->detail, journal);
    EXPECT_EQ(m.journals(), std::vector<std::string>{journal}) << "kept for the next run";
    m.files.reset();
    m.disk.restart();
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), kOld);
    EXPECT_EQ(m.journals(), std::vector<std::string>{});
  }
}

TEST(DirectoryFile, AWriteThatFailsInPlaceIsPutBackAtOnceOrLeftForTheNextRun) {
  // The 50th record refused; then, in the second case, putting the old bytes back too.
  for (const bool putBackFails : {false, true}) {
    SCOPED_TRACE(putBackFails ? "put back refused" : "put back");
    Machine m;
    secondLink(m);
    const auto failure = m.run(true, [&] {
      m.files.failAt(Call::Write, 51, EIO);
      if (putBackFails) m.files.failAt(Call::Write, 52, EFBIG);
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, putBackFails ? FailureReason::RollbackFailed : FailureReason::None);
    EXPECT_EQ(m.journals().size(), putBackFails ? 1u : 0u);
    if (putBackFails) {
      EXPECT_EQ(failure->error, EFBIG);
      EXPECT_EQ(std::vector<std::string>{failure->detail}, m.journals()) << "the journal kept";
    }
    if (!putBackFails) {
      EXPECT_EQ(m.file(), kOld);
    }
    m.files.reset();
    m.disk.restart();
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), kOld);
    EXPECT_EQ(m.journals(), std::vector<std::string>{});
  }
}

// A short file with two links, which a sort makes twice as long in place,
// on a disk that refuses the growth: the run ends with the file as it was,
// its length too, no mark and no journal; where the length cannot be put
// back, the failure says how long the file is now.
TEST(DirectoryFile, AGrowthRefusedLeavesTheFileAsItWasOrSaysHowLongItIs) {
  const Bytes shortOld(kOld.begin(), kOld.begin() + static_cast<std::ptrdiff_t>(kOld.size() / 2));
  struct Case {
    const char* name;
    std::function<void(Machine&)> disk;  // as the reservation finds it
    int error;
    std::uint64_t lengthNow = 0;  // not put back: the length it has
  } cases[] = {
      {"a full disk, the reservation taking what it can", [](Machine& m) { m.disk.setRoom(4500); },
       ENOSPC},
      {"the same, and the length cannot be put back",
       [](Machine& m) {
         m.disk.setRoom(4500);
         m.files.failAt(Call::Resize, 1, EIO);
       },
       ENOSPC, 8192},
      {"a file-size limit", [](Machine& m) { m.disk.setFileSizeLimit(8192); }, EFBIG},
      {"a file-size limit and no fallocate, found by a record's write",
       [](Machine& m) {
         m.disk.setFileSizeLimit(8192);
         m.disk.setReserveUnsupported(true);
       },
       EFBIG},
      {"a full disk and no fallocate",
       [](Machine& m) {
         m.disk.setRoom(3000);
         m.disk.setReserveUnsupported(true);
       },
       ENOSPC},
  };
  // Marked, and a file that takes no mark, whose journal's removal flushes
  // nothing of the file; each as it ends, and after a power cut.
  for (const Case& c : cases) {
    for (const bool marked : {true, false}) {
      for (const Cut& cut : cutsAt(1)) {
        if (cut.power && c.lengthNow != 0) continue;  // either length may stay
        SCOPED_TRACE(std::string(c.name) + (marked ? ", marked, " : ", no mark, ") + describe(cut));
        Machine m;
        m.disk.putFile(kDir, kName, shortOld, kRunner, 0644);
        if (marked) secondLink(m);
        if (!marked) noCopyNoMark(m);
        bool armed = false;
        m.files.watch([&](Call call, std::uint64_t, std::size_t) {
          if (call == Call::Reserve && !armed) {
            armed = true;
            c.disk(m);
          }
        });
        const auto failure = m.run();
        m.files.watch({});
        m.files.reset();
        m.end(cut);
        ASSERT_TRUE(armed);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, c.error);
        EXPECT_EQ(failure->reason,
                  c.lengthNow != 0 ? FailureReason::LengthNotPutBack : FailureReason::None);
        const Bytes left = m.file();
        if (c.lengthNow != 0) {
          EXPECT_EQ(failure->lengthNow, c.lengthNow);
          EXPECT_EQ(failure->lengthWas, shortOld.size());
          ASSERT_EQ(left.size(), c.lengthNow);
          EXPECT_EQ(
              Bytes(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(shortOld.size())),
              shortOld);
        } else {
          EXPECT_EQ(left, shortOld);
        }
        EXPECT_FALSE(m.marked()) << "a mark without its journal refuses every later run";
        EXPECT_EQ(m.journals(), std::vector<std::string>{});
        // Room again: the next sort goes through.
        m.disk.setRoom(std::nullopt);
        m.disk.setFileSizeLimit(std::nullopt);
        EXPECT_EQ(m.read(), std::nullopt);
        EXPECT_EQ(m.run(), std::nullopt);
        EXPECT_EQ(m.file(), kNew);
      }
    }
  }
}

// A journal that names the file, encoded as a run would write it.
Bytes journalFor(Machine& m, std::uint64_t originalSize, const Bytes& before, const Bytes& after,
                 std::uint64_t length) {
  const auto* file = m.disk.node(kDir, kName);
  return encodeJournal({7, file->inode, originalSize, after.size(), length, kRecord}, before,
                       after);
}

TEST(DirectoryFile, OnlyAJournalThatProvesItselfIsAppliedAndOnlyToATornFile) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> setUp;
    bool putBack;  // the old directory put back
    bool journalStays;
  } cases[] = {
      {"the runner's own, the file torn", [](Machine&) {}, true, false},
      {"a group member's, for the next member",
       [](Machine& m) {
         m.disk.node(kDir, "")->group = 50;
         m.disk.node(kDir, "")->mode = 02775;
         m.disk.node(kDir, kName)->group = 50;
         m.disk.node(kDir, kName)->mode = 0664;
         const std::string journal = m.journals().front();
         m.disk.node(kDir, journal)->owner = 1001;
         m.disk.setGroups(1001, {1001, 50});
         m.disk.setGroups(1002, {1002, 50});
         m.disk.setUser(1002);
       },
       true, false},
      {"another user's, who may not write the file, in a sticky directory",
       [](Machine& m) {
         m.disk.node(kDir, "")->mode = 01777;
         m.disk.node(kDir, m.journals().front())->owner = 2000;
       },
       false, true},
      {"one others may write",
       [](Machine& m) { m.disk.node(kDir, m.journals().front())->mode = 0666; }, false, true},
      {"a new file on the same inode",
       [](Machine& m) { m.disk.replaceReusingInode(kDir, kName, records(7, 3)); }, false, false},
      {"a backup copied back over the file",
       [](Machine& m) { m.disk.node(kDir, kName)->bytes = kOld; }, false, false},
      // The runner's own, but no journal now: of no use to anyone.
      {"one damaged", [](Machine& m) { m.disk.node(kDir, m.journals().front())->bytes[70] ^= 1; },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    // A file that takes no mark: its journals are judged by who made them.
    tornByAKilledRun(m, false);
    c.setUp(m);
    const Bytes found = m.file();
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), c.putBack ? kOld : found);
    EXPECT_EQ(m.journals().size(), c.journalStays ? 1u : 0u);
  }
}

TEST(DirectoryFile, APlantedJournalCostsNothing) {
  struct Case {
    const char* name;
    std::uint32_t owner;
    std::function<Bytes(Machine&)> journal;
    bool stays;  // never applied; and removed only when the runner's own
  } cases[] = {
      // Wipes every entry if applied: all zero before, the file as after.
      {"another user's, to wipe the file", 2000,
       [](Machine& m) { return journalFor(m, 0, Bytes(kOld.size(), 0), kNew, kOld.size()); }, true},
      {"the runner's own zero header", kRunner, [](Machine&) { return Bytes(64, 0); }, false},
      {"another user's zero header", 2000, [](Machine&) { return Bytes(64, 0); }, true},
      {"the runner's own, with a length past the file", kRunner,
       [](Machine& m) {
         Bytes bytes = journalFor(m, 0, Bytes(kRecord), Bytes(kRecord), kRecord);
         bytes[40] = 0xff;  // the length, low byte first
         bytes[46] = 0x7f;
         return bytes;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.disk.node(kDir, "")->mode = 01777;
    m.disk.putFile(kDir, ".VORPEL.FON.journal.AbCd12", c.journal(m), c.owner, 0644);
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), kOld);
    EXPECT_EQ(m.journals().size(), c.stays ? 1u : 0u);
  }
}

TEST(DirectoryFile, AFinishedRewriteWhoseJournalStayedIsNotUndone) {
  Machine m;
  secondLink(m);
  // The journal's removal is the only removal of an in-place run.
  EXPECT_EQ(m.run(true, [&] { m.files.failAt(Call::Remove, 1, EIO); }), std::nullopt);
  ASSERT_EQ(m.journals().size(), 1u);
  EXPECT_EQ(m.file(), kNew);
  m.files.reset();
  EXPECT_EQ(m.run(false), std::nullopt);
  EXPECT_EQ(m.file(), kNew);
  EXPECT_EQ(m.journals(), std::vector<std::string>{});
}

TEST(DirectoryFile, AJournalIsReadableByWhoeverMayReadTheFile) {
  Machine m;
  secondLink(m);
  m.disk.node(kDir, kName)->mode = 0660;
  ASSERT_TRUE(m.killedRun(Call::Write, 2));  // the journal on disk, no record yet
  EXPECT_EQ(m.disk.node(kDir, m.journals().front())->mode, 0640u);
}

// The mark only the file's writers can set vouches for the journal it names.
TEST(DirectoryFile, AMarkedJournalIsFoundThroughAnyNameOfTheFileAndAppliedOnlyToATornFile) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> after;   // done once the killed run has left the file torn
    std::optional<FailureReason> refused;  // the run ends so, the file left as it is
    Bytes expected;                        // empty: the file as the killed run left it
    bool readRefused;                      // a listing refuses it
    bool journalStays = false;             // another file's: never removed
  } cases[] = {
      {"the same name", {}, std::nullopt, kOld, true},
      {"another hard link, in another directory",
       [](Machine& m) {
         m.disk.linkInto(kDir, kName, "/home/other", kName);
         m.disk.setWorkingDirectory("/home/other");
       },
       std::nullopt, kOld, true},
      {"the journal gone",
       [](Machine& m) { m.disk.node(kDir, "")->entries.erase(m.journals()[0]); },
       FailureReason::JournalMissing,
       {},
       true},
      {"the journal replaced by another that proves itself",
       [](Machine& m) {
         const std::string name = m.journals()[0];
         m.disk.putFile(kDir, name, journalFor(m, 0, Bytes(kOld.size(), 0), kNew, kOld.size()),
                        kRunner, 0644);
       },
       FailureReason::JournalMissing,
       {},
       true},
      {"the journal copied back in its place, byte for byte",
       [](Machine& m) {
         const std::string name = m.journals()[0];
         const Bytes bytes = *m.disk.bytesOf(kDir, name);
         m.disk.putFile(kDir, name, bytes, kRunner, 0644);
       },
       std::nullopt, kOld, true},
      {"a copy of the file (cp -a) in its place, beside its journal",
       [](Machine& m) {
         auto* old = m.disk.node(kDir, kName);
         const auto attributes = old->attributes;
         const Bytes torn = old->bytes;
         m.disk.node(kDir, "")->entries.erase(kName);
         m.disk.putFile(kDir, kName, torn, kRunner, 0644);
         m.disk.node(kDir, kName)->attributes = attributes;
       },
       std::nullopt, kOld, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    tornByAKilledRun(m);
    ASSERT_TRUE(m.marked());
    const Bytes torn = m.file();
    if (c.after) c.after(m);
    // A reader refuses the file as the sort would judge it.
    const auto read = m.read();
    EXPECT_EQ(read.has_value(), c.readRefused);
    const auto failure = m.run(false);
    EXPECT_EQ(failure ? std::optional(failure->reason) : std::nullopt, c.refused);
    const Bytes expected = c.expected.empty() ? torn : c.expected;
    EXPECT_EQ(m.file(), expected);
    // Refused: the mark stays, to be cleared by hand once the file is checked.
    EXPECT_EQ(m.marked(), c.refused.has_value());
    if (!c.refused) {
      EXPECT_EQ(m.journals().size(), c.journalStays ? 1u : 0u);
    }
  }
}

// A copy of a torn file as cp -a, tar --xattrs or rsync -aX make it, in
// another directory: a new inode (on another disk, perhaps the same
// number), the mark with it, and its journal beside it or not. Put back as
// the original is, from the journal copied with it only; the original's
// journal and the original stay as they were.
TEST(DirectoryFile, ACopyOfATornFileIsPutBackFromTheJournalCopiedWithIt) {
  constexpr char kCopy[] = "/home/copy";
  struct Case {
    const char* name;
    bool withJournal;
    std::uint64_t device;  // the copy's disk, there with the original's inode number; 0: this one
    bool withMark = true;  // cp -r carries no attribute
  } cases[] = {
      {"with its journal", true, 0},
      {"with its journal, on another disk, of the same inode", true, 9},
      {"without its journal", false, 0},
      {"without its journal, on another disk, of the same inode", false, 9},
      {"with its journal but not its mark", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    tornByAKilledRun(m);
    const Bytes torn = m.file();
    const std::string journal = m.journals()[0];
    const auto* original = m.disk.node(kDir, kName);
    m.disk.putFile(kCopy, kName, torn, kRunner, 0644);
    auto* copy = m.disk.node(kCopy, kName);
    if (c.withMark) copy->attributes = original->attributes;
    if (c.device != 0) {
      copy->device = c.device;
      copy->inode = original->inode;
    }
    if (c.withJournal) {
      m.disk.putFile(kCopy, journal, *m.disk.bytesOf(kDir, journal), kRunner, 0644);
      m.disk.node(kCopy, journal)->device = c.device;
    }
    m.disk.setWorkingDirectory(kCopy);
    const auto read = m.read();
    ASSERT_TRUE(read.has_value()) << "a torn copy is never listed";
    const auto failure = m.run(false);
    if (!c.withMark) {
      // Torn as another file's journal would have it: nothing vouches for it here.
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->reason, FailureReason::JournalOfAnotherFile);
      EXPECT_EQ(failure->detail, journal);
      EXPECT_EQ(m.disk.bytesOf(kCopy, kName), torn);
    } else if (c.withJournal) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(m.disk.bytesOf(kCopy, kName), kOld);
      EXPECT_FALSE(copy->attributes.contains(kJournalMarkAttribute));
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->reason, FailureReason::JournalMissing);
      EXPECT_EQ(m.disk.bytesOf(kCopy, kName), torn);
      EXPECT_TRUE(copy->attributes.contains(kJournalMarkAttribute));
    }
    // The journal copied names the original: it stays, as does the original's.
    EXPECT_EQ(m.disk.names(kCopy).size(), c.withJournal ? 2u : 1u);
    EXPECT_EQ(m.file(), torn);
    EXPECT_EQ(m.journals(), std::vector<std::string>{journal});
    m.disk.setWorkingDirectory(kDir);
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), kOld);
    EXPECT_EQ(m.journals(), std::vector<std::string>{});
  }
}

// The mark as runs before the hash wrote it (KORBMRK1): put back by its
// rules on the file it names, device and inode; on a copy, or with a
// journal that names another file, the file may be torn and is refused.
TEST(DirectoryFile, AMarkOfTheFirstFormatIsPutBackOnlyOnTheFileItNames) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> after;
    bool refused;
    const char* dir = kDir;  // where the run finds the file
  } cases[] = {
      {"on the file it was set on", {}, false},
      {"on a copy (cp -a) in the file's place, beside its journal",
       [](Machine& m) {
         auto* old = m.disk.node(kDir, kName);
         const auto attributes = old->attributes;
         const Bytes torn = old->bytes;
         m.disk.node(kDir, "")->entries.erase(kName);
         m.disk.putFile(kDir, kName, torn, kRunner, 0644);
         m.disk.node(kDir, kName)->attributes = attributes;
       },
       true},
      {"its journal naming another device", [](Machine& m) { m.disk.setDevice(8); }, true},
      {"on a copy in another directory, with a copy of its journal",
       [](Machine& m) {
         const auto* old = m.disk.node(kDir, kName);
         m.disk.putFile("/home/copy", kName, old->bytes, kRunner, 0644);
         m.disk.node("/home/copy", kName)->attributes = old->attributes;
         const std::string journal = m.journals()[0];
         m.disk.putFile("/home/copy", journal, *m.disk.bytesOf(kDir, journal), kRunner, 0644);
         m.disk.setWorkingDirectory("/home/copy");
       },
       true, "/home/copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    tornByAKilledRun(m);
    auto& value = m.disk.node(kDir, kName)->attributes[kJournalMarkAttribute];
    auto mark = decodeMark(value);
    ASSERT_TRUE(mark.has_value());
    mark->journalDigest.reset();
    value = encodeMark(*mark);
    const Bytes torn = m.file();
    if (c.after) c.after(m);
    const auto failure = m.run(false);
    if (c.refused) {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->code, ErrorCode::DiskMediaError);
      EXPECT_EQ(failure->reason, FailureReason::MarkedJournalOfAnotherFile);
      EXPECT_EQ(m.disk.bytesOf(c.dir, kName), torn);
      EXPECT_TRUE(m.disk.node(c.dir, kName)->attributes.contains(kJournalMarkAttribute))
          << "never removed because its journal names another file";
      EXPECT_EQ(m.journals().size(), 1u);
      EXPECT_TRUE(m.read().has_value());
    } else {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(m.file(), kOld);
      EXPECT_FALSE(m.marked());
      EXPECT_EQ(m.journals(), std::vector<std::string>{});
    }
  }
}

// A writer of a shared file sets a mark there naming another user's
// leftover journal, as stat tells it (and, for a hashed mark, with its
// hash): that journal stays for the file it names, and is put back there.
TEST(DirectoryFile, AMarkNamingAnotherFilesJournalNeverCostsThatFileItsJournal) {
  constexpr char kShared[] = "/home/common";
  for (const bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "of the first format");
    Machine m;
    tornByAKilledRun(m);
    const std::string journal = m.journals()[0];
    m.disk.putFile(kShared, kName, kOld, 2000, 0666);
    auto* shared = m.disk.node(kShared, kName);
    auto mark = decodeMark(m.disk.node(kDir, kName)->attributes[kJournalMarkAttribute]);
    ASSERT_TRUE(mark.has_value());
    mark->fileInode = shared->inode;
    if (!hashed) mark->journalDigest.reset();
    shared->attributes[kJournalMarkAttribute] = encodeMark(*mark);
    m.disk.setWorkingDirectory(kShared);
    const auto failure = m.run();
    if (hashed) {
      // Not torn as the journal would have it: nothing to put back.
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(m.disk.bytesOf(kShared, kName), kNew);
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->reason, FailureReason::MarkedJournalOfAnotherFile);
      EXPECT_EQ(m.disk.bytesOf(kShared, kName), kOld);
    }
    EXPECT_EQ(m.journals(), std::vector<std::string>{journal});
    m.disk.setWorkingDirectory(kDir);
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), kOld);
  }
}

// Two disks, a file on each of the same inode number: the journal one left
// in the state directory is that file's alone, by its name or, for a name
// of the inode alone, by its header.
TEST(DirectoryFile, AStateDirectoryJournalIsOnlyForTheFileOfItsDeviceAndInode) {
  constexpr char kOther[] = "/mnt/other";
  for (const bool inodeAlone : {false, true}) {
    SCOPED_TRACE(inodeAlone ? "named by the inode alone" : "named by device and inode");
    Machine m;
    appendOnlyDirectory(m);
    m.disk.node(kDir, kName)->refusesUserAttributes = true;
    ASSERT_TRUE(m.killedRun(Call::Write, 101));
    const Bytes torn = m.file();
    ASSERT_NE(torn, kOld);
    const std::string state = m.disk.stateDirectoryPath();
    const std::uint64_t inode = m.disk.node(kDir, kName)->inode;
    ASSERT_EQ(m.disk.names(state), std::vector<std::string>{stateJournalName(7, inode)});
    if (inodeAlone) {
      auto& entries = m.disk.node(state, "")->entries;
      entries["journal-" + std::to_string(inode)] = entries.begin()->second;
      entries.erase(stateJournalName(7, inode));
    }
    m.disk.putFile(kOther, kName, kOld, kRunner, 0644);
    m.disk.node(kOther, kName)->device = 9;
    m.disk.node(kOther, kName)->inode = inode;
    m.disk.setWorkingDirectory(kOther);
    EXPECT_EQ(m.run(), std::nullopt);
    EXPECT_EQ(m.disk.bytesOf(kOther, kName), kNew);
    EXPECT_EQ(m.disk.names(state).size(), 1u) << "another device's: left alone";
    m.disk.setWorkingDirectory(kDir);
    EXPECT_EQ(m.run(false), std::nullopt);
    EXPECT_EQ(m.file(), kOld);
    EXPECT_EQ(m.disk.names(state), std::vector<std::string>{});
  }
}

TEST(DirectoryFile, AUserTheACLMakesReadOnlyCannotSteerTheRewrite) {
  Machine m;
  constexpr std::uint32_t kForger = 1001;
  auto* dir = m.disk.node(kDir, "");
  dir->mode = 03775;  // sticky and setgid, of the writing group
  dir->group = 50;
  auto* file = m.disk.node(kDir, kName);
  file->group = 50;
  file->mode = 0664;
  // setfacl -m u:1001:r--: the mode's group bits are the ACL's mask now.
  file->readOnlyUsers = {kForger};
  file->attributes["system.posix_acl_access"] = {
      2, 0,    0,    0,    1,    0,    6,    0, 0xff, 0xff, 0xff, 0xff, 2,    0,    4,
      0, 0xe9, 3,    0,    0,    4,    0,    6, 0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,
      6, 0,    0xff, 0xff, 0xff, 0xff, 0x20, 0, 4,    0,    0xff, 0xff, 0xff, 0xff};
  m.disk.setGroups(kForger, {kForger, 50});
  // The forger's journal would wipe every entry; the system refuses the mark.
  m.disk.setUser(kForger);
  const Handle opened =
      m.disk.open(m.disk.openDirectory(kDir), kName, Access::Read, Create::No, 0).value;
  EXPECT_EQ(m.disk.setAttribute(opened, kJournalMarkAttribute, Bytes(8, 'x')), EACCES);
  m.disk.putFile(kDir, ".VORPEL.FON.journal.Fg7Hx2",
                 journalFor(m, 0, Bytes(kOld.size(), 0), kNew, kOld.size()), kForger, 0644);
  m.disk.setUser(kRunner);
  EXPECT_EQ(m.run(false), std::nullopt);
  EXPECT_EQ(m.file(), kOld);
  EXPECT_EQ(m.journals().size(), 1u) << "another user's, in a sticky directory: left";
}

// Where the mark cannot be set, a file of one link gets a journal judged
// without one; a file of more is refused before anything is written, since
// a run through another of its names would not find that journal.
TEST(DirectoryFile, AFileThatRefusesTheMarkGetsAJournalJudgedWithoutOneOrWithLinksIsRefused) {
  for (const int error : {ENOTSUP, EOPNOTSUPP, ENOSPC, E2BIG, ERANGE, EPERM, EROFS}) {
    for (const bool links : {false, true}) {
      SCOPED_TRACE(::testing::Message() << error << (links ? ", two links" : ", one link"));
      Machine m;
      if (links) secondLink(m);
      const auto failure = m.run(true, [&] {
        if (!links) m.files.failAt(Call::Write, 1, ENOSPC);  // no staged copy
        // The set refused: the first attribute call of the commit.
        m.files.failAt(Call::Attribute, 1, error);
      });
      if (links) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, ErrorCode::DiskWriteProtect);
        EXPECT_EQ(failure->reason, FailureReason::LinksWithoutMarks);
        EXPECT_EQ(failure->detail, "2");
        EXPECT_EQ(m.file(), kOld);
        EXPECT_EQ(m.journals(), std::vector<std::string>{});
      } else {
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(m.path, WritePath::JournalBeside);
        EXPECT_EQ(m.file(), kNew);
      }
      EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
      EXPECT_FALSE(m.marked());
    }
  }
  // Its removal refused once the rewrite is on disk: the journal stays with
  // it, and the next run finds the file whole and removes both.
  Machine m;
  secondLink(m);
  EXPECT_EQ(m.run(true, [&] { m.files.failAt(Call::Attribute, 2, EIO); }), std::nullopt);
  EXPECT_TRUE(m.marked());
  EXPECT_EQ(m.journals().size(), 1u);
  m.files.reset();
  EXPECT_EQ(m.run(false), std::nullopt);
  EXPECT_EQ(m.file(), kNew);
  EXPECT_FALSE(m.marked());
  EXPECT_EQ(m.journals(), std::vector<std::string>{});
}

// Links in two directories on a file system without marks: a run killed at
// any call through one, then a sort through the other, and no entry is
// lost or doubled: the rewrite in place is refused before anything is written.
TEST(DirectoryFile, LinksInTwoDirectoriesWithoutMarksLoseNothingWhereverARunIsKilled) {
  auto machine = [](Machine& m) {
    m.disk.linkInto(kDir, kName, "/home/other", kName);
    m.disk.node(kDir, kName)->refusesUserAttributes = true;
  };
  int n = 1;
  for (;; ++n) {
    Machine m;
    machine(m);
    if (!m.killedRun(Call::Any, n)) break;
    m.disk.setWorkingDirectory("/home/other");
    const auto through = m.run();
    m.disk.setWorkingDirectory(kDir);
    const auto back = m.run(false);
    const bool good = m.file() == kOld && through &&
                      through->reason == FailureReason::LinksWithoutMarks && !back &&
                      m.leftovers().empty();
    EXPECT_TRUE(good) << "killed at call " << n;
    if (!good) break;
  }
  EXPECT_GT(n, 10);
  Machine m;
  machine(m);
  const auto failure = m.run();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->reason, FailureReason::LinksWithoutMarks);
  EXPECT_EQ(m.file(), kOld);
  EXPECT_EQ(m.disk.node(kDir, kName)->changed, m.disk.node("/home/other", kName)->changed);
}

TEST(DirectoryFile, AnotherMembersJournalIsReadableWherePrivateGroupsAndNoSetgid) {
  Machine m;
  m.disk.node(kDir, "")->mode = 0775;
  m.disk.node(kDir, "")->group = 50;
  m.disk.node(kDir, kName)->group = 50;
  m.disk.node(kDir, kName)->mode = 0660;
  m.disk.setGroups(1001, {1001, 50});
  m.disk.setGroups(1002, {1002, 50});
  m.disk.setUser(1001);
  tornByAKilledRun(m);
  EXPECT_EQ(m.disk.node(kDir, m.journals()[0])->group, 50u);
  m.disk.setUser(1002);
  EXPECT_EQ(m.run(false), std::nullopt);
  EXPECT_EQ(m.file(), kOld);
}

TEST(DirectoryFile, TheStateDirectoryIsUsedOnlyWhenTheRunnersAlone) {
  // A journal there is this file's, by device and inode: on a device
  // numbered anew the file may be torn, and is left as it is.
  Machine m;
  appendOnlyDirectory(m);
  m.disk.node(kDir, kName)->refusesUserAttributes = true;
  ASSERT_TRUE(m.killedRun(Call::Write, 101));
  const Bytes torn = m.file();
  ASSERT_NE(torn, kOld);
  m.disk.setDevice(8);
  const auto refused = m.run(false);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reason, FailureReason::JournalOfAnotherFile);
  EXPECT_EQ(m.file(), torn);
  m.disk.setDevice(7);
  EXPECT_EQ(m.run(false), std::nullopt);
  EXPECT_EQ(m.file(), kOld);
  // A file that takes the mark: the hash finds the runner's own journal
  // there whatever the device's number, and another user's run does not.
  for (const std::uint32_t runner : {kRunner, std::uint32_t{1001}}) {
    Machine marked;
    appendOnlyDirectory(marked);
    marked.disk.node(kDir, kName)->mode = 0666;
    ASSERT_TRUE(marked.killedRun(Call::Write, 101));
    const Bytes tornMarked = marked.file();
    marked.disk.setDevice(8);
    marked.disk.setUser(runner);
    const auto failure = marked.run(false);
    if (runner == kRunner) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(marked.file(), kOld);
      EXPECT_FALSE(marked.marked());
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->reason, FailureReason::JournalMissing);
      EXPECT_EQ(marked.file(), tornMarked);
    }
  }
  // Another's, or one others may write: not used, and the run says so.
  for (const bool othersWrite : {false, true}) {
    Machine shared;
    appendOnlyDirectory(shared);
    shared.disk.openDirectory(shared.disk.stateDirectoryPath());
    auto* state = shared.disk.node(shared.disk.stateDirectoryPath(), "");
    if (othersWrite) {
      state->mode = 0777;
    } else {
      state->owner = 2000;
      state->mode = 0777;
    }
    EXPECT_EQ(shared.run(), std::nullopt);
    EXPECT_EQ(shared.path, WritePath::Unprotected);
    EXPECT_NE(shared.warning.find("state directory /home/state/korbilan is not yours alone; it is "
                                  "not used"),
              std::string::npos)
        << shared.warning;
    EXPECT_EQ(shared.disk.names(shared.disk.stateDirectoryPath()), std::vector<std::string>{});
  }
}

TEST(DirectoryFile, WhatNoRunWillEverNeedIsRemovedAndWhatIsNoFileIsNeverRead) {
  Machine m;
  m.disk.putFile(kDir, ".VORPEL.FON.journal.Em0pt1", {}, kRunner, 0600);  // a run killed at once
  m.disk.putFile(kDir, ".VORPEL.FON.journal.Em0pt2", {}, 2000, 0600);     // someone else's
  m.disk.putFile(kDir, ".VORPEL.FON.journal.F1f0aa", {}, 2000, 0666);
  m.disk.node(kDir, ".VORPEL.FON.journal.F1f0aa")->fifo = true;
  EXPECT_EQ(m.read(), std::nullopt);
  EXPECT_EQ(m.run(), std::nullopt);
  EXPECT_EQ(m.file(), kNew);
  EXPECT_EQ(m.journals(),
            (std::vector<std::string>{".VORPEL.FON.journal.Em0pt2", ".VORPEL.FON.journal.F1f0aa"}));
}

// A writer that takes no lock, striking after the comparison at commit: at
// the rename, or at the journal's flush, the mark or the reservation of a
// rewrite in place. Its change is never overwritten unsaid.
TEST(DirectoryFile, AWriterAfterTheLastComparisonIsToldOrKept) {
  struct Case {
    const char* name;
    bool inPlace;
    Call at;
    int nth;  // of that kind of call, from the commit on
    FailureReason reason;
  } cases[] = {
      {"at the rename", false, Call::Rename, 1, FailureReason::ChangedDuringReplace},
      {"at the journal's flush", true, Call::Sync, 1, FailureReason::ChangedByAnotherProgram},
      {"at the mark", true, Call::Attribute, 1, FailureReason::ChangedByAnotherProgram},
      {"at the reservation", true, Call::Reserve, 1, FailureReason::ChangedByAnotherProgram},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.inPlace) secondLink(m);
    const Bytes theirs = records(9, 2);
    int seen = 0;
    bool struck = false;
    auto* file = m.disk.node(kDir, kName);
    const auto failure = m.run(true, [&] {
      m.files.watch([&](Call call, std::uint64_t, std::size_t) {
        if (struck || call != c.at || ++seen != c.nth) return;
        struck = true;
        file->bytes = theirs;
        ++file->modified;
      });
    });
    m.files.watch({});
    EXPECT_TRUE(struck);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, c.reason);
    // In place, nothing was written over theirs; renamed, the sorted file
    // stands and the line says their change is not in it.
    EXPECT_EQ(m.file(), c.inPlace ? theirs : kNew);
    EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(m.marked());
  }
}

TEST(DirectoryFile, ABackupKeepsTheLastDifferentDirectoryBesideIt) {
  const Bytes older = records(9, 1);
  const Bytes shortNew(kNew.begin(), kNew.begin() + 4800);
  struct Case {
    const char* name;
    std::function<void(Machine&)> before;
    bool made;
    Bytes backupAfter;  // when made
  } cases[] = {
      {"staged", {}, true, kOld},
      {"in place", secondLink, true, kOld},
      {"an older backup replaced",
       [&](Machine& m) { m.disk.putFile(kDir, "VORPEL.FON~", older, kRunner); }, true, kOld},
      // Replaced, not followed: the notes stay as they are.
      {"a link planted at its name",
       [](Machine& m) {
         m.disk.putFile("/home/victim", "notes.txt", records(3, 3), kRunner);
         m.disk.symlink(kDir, "VORPEL.FON~", "/home/victim/notes.txt", 2000);
       },
       true, kOld},
      // The rename takes a link of the file away, which is no other program's change.
      {"another link of the file at its name",
       [](Machine& m) { m.disk.link(kDir, kName, "VORPEL.FON~"); }, true, kOld},
      {"another link of the file at its name, on a file system without marks",
       [](Machine& m) {
         m.disk.link(kDir, kName, "VORPEL.FON~");
         m.disk.node(kDir, kName)->refusesUserAttributes = true;
       },
       true, kOld},
      // A sort of a sorted file: the order before it stays.
      {"a rewrite that changes no byte",
       [&](Machine& m) {
         m.disk.putFile(kDir, "VORPEL.FON~", older, kRunner);
         m.written = kOld;
       },
       true, older},
      {"a rewrite that changes only the length",
       [&](Machine& m) {
         m.disk.putFile(kDir, "VORPEL.FON~", older, kRunner);
         m.disk.node(kDir, kName)->bytes = shortNew;
       },
       true, shortNew},
      {"no room for it",
       [](Machine& m) { m.files.failWriteOf(0, kOld.size(), ENOSPC); },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.backup = "VORPEL.FON~";
    m.disk.node(kDir, kName)->mode = 0640;
    if (c.before) c.before(m);
    const Bytes before = m.file();
    const auto failure = m.run();
    if (c.made) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(m.file(), m.written);
      EXPECT_EQ(m.disk.bytesOf(kDir, "VORPEL.FON~"), c.backupAfter);
      EXPECT_EQ(m.disk.node(kDir, "VORPEL.FON~")->mode, c.backupAfter == older ? 0644u : 0640u);
      EXPECT_FALSE(m.disk.node(kDir, "VORPEL.FON~")->linkTarget);
      EXPECT_NE(m.disk.node(kDir, "VORPEL.FON~"), m.disk.node(kDir, kName));
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->reason, FailureReason::BackupFailed);
      EXPECT_EQ(failure->detail, "VORPEL.FON~");
      EXPECT_EQ(failure->error, ENOSPC);
      EXPECT_EQ(m.file(), before) << "nothing changed";
    }
    if (auto* victim = m.disk.node("/home/victim", "notes.txt")) {
      EXPECT_EQ(victim->bytes, records(3, 3));
    }
    EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(backupName("VORPEL.FON", nullptr), "VORPEL.FON~");
  EXPECT_EQ(backupName("VORPEL.FON", ".orig"), "VORPEL.FON.orig");
  EXPECT_EQ(backupName("VORPEL.FON", ".~1~"), "VORPEL.FON.~1~");
  for (const char* bad : {"", "/../x", "dir/x", "\n", ".b\nak", "\x1b[2J", "\x7f", "\t"}) {
    EXPECT_EQ(backupName("VORPEL.FON", bad), "VORPEL.FON~");
  }
  EXPECT_EQ(backupName("VORPEL.FON", std::string(250, 'b').c_str()), "VORPEL.FON~");
}

// A file with a long tail is backed up block by block, never held whole (a
// 32-bit machine cannot hold a file of gigabytes); a read that fails
// anywhere leaves no half backup, and no rewrite without a whole one.
TEST(DirectoryFile, ABackupOfALongFileComesBlockByBlock) {
  Bytes old = kOld;
  for (std::size_t i = 0; i < 200 * 1024; ++i) old.push_back(static_cast<std::uint8_t>(i % 251));
  std::size_t largestRead = 0;
  int reads = 0;
  {
    Machine m;
    m.backup = "VORPEL.FON~";
    m.disk.putFile(kDir, kName, old, kRunner, 0644);
    m.files.watch([&](Call call, std::uint64_t, std::size_t size) {
      if (call != Call::Read) return;
      largestRead = std::max(largestRead, size);
      ++reads;
    });
    EXPECT_EQ(m.run(), std::nullopt);
    EXPECT_EQ(m.disk.bytesOf(kDir, "VORPEL.FON~"), old);
    EXPECT_LE(largestRead, std::size_t{64 * 1024});
  }
  for (int n = 1; n <= reads; ++n) {
    SCOPED_TRACE(n);
    Machine m;
    m.backup = "VORPEL.FON~";
    m.disk.putFile(kDir, kName, old, kRunner, 0644);
    m.files.failAt(Call::Read, n, EIO);
    const auto failure = m.run();
    const auto backup = m.disk.bytesOf(kDir, "VORPEL.FON~");
    if (backup) {
      EXPECT_EQ(*backup, old);
    } else {
      // No backup, no rewrite: the run fails and the file stays as it was.
      EXPECT_TRUE(failure.has_value());
      EXPECT_EQ(m.file(), old);
    }
    EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
  }
}

TEST(DirectoryFile, OtherWritersAreSeen) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> meanwhile;
    FailureReason reason;
  } cases[] = {
      {"a lock another run holds", [](Machine& m) { m.disk.holdLock(kDir, kName, false); },
       FailureReason::LockedByAnotherRun},
      {"a flock() another program holds", [](Machine& m) { m.disk.holdLock(kDir, kName, true); },
       FailureReason::LockedByAnotherRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    c.meanwhile(m);
    const auto failure = m.run();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, ErrorCode::AccessConflict);
    EXPECT_EQ(failure->reason, c.reason);
    EXPECT_EQ(m.file(), kOld);
  }
  // A writer during the run that puts the modification time back, or whose
  // change the clock cannot tell: its file stays as it made it.
  for (const bool timeToo : {false, true}) {
    SCOPED_TRACE(timeToo ? "times put back" : "modification time put back");
    for (const bool inPlace : {false, true}) {
      Machine m;
      if (inPlace) secondLink(m);
      const Bytes theirs = records(9, 2);
      const auto failure = m.run(true, [&] {
        auto* file = m.disk.node(kDir, kName);
        const auto modified = file->modified;
        const auto changed = file->changed;
        file->bytes = theirs;
        file->modified = modified;
        file->changed = timeToo ? changed : changed + 1;
      });
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->reason, FailureReason::ChangedByAnotherProgram);
      EXPECT_EQ(m.file(), theirs);
      EXPECT_EQ(m.leftovers(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace korbilan
