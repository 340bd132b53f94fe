// SPDX-License-Identifier: MIT
#include "services/file/file_opener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "services/failure.h"
#include "services/file/directory_file.h"
#include "testing/faulty_file_system.h"
#include "testing/helpers.h"
#include "testing/memory_file_system.h"
#include "testing/recording_signal_hooks.h"

namespace korbilan {
namespace {

using testing::Bytes;
using testing::Call;
using testing::MemoryFileSystem;

constexpr char kDir[] = "/srv/shared";
constexpr char kHome[] = "/home/runner";
constexpr std::uint32_t kRunner = 1000;
constexpr std::uint32_t kStranger = 2000;
// The two contents differ in letter and length, so the bytes got tell which file was reached.
const Bytes kDirectory(9600, 'd');
const Bytes kNotes(551, 'n');

// The runner in a directory of its own choosing, the file not yet opened.
struct Machine {
  Machine() {
    disk.setUser(kRunner);
    disk.openDirectory(kHome);
    disk.putFile(kHome, "notes.txt", kNotes, kRunner);
    disk.openDirectory(kDir);
    // The name under test has no slash, so split leaves its directory empty and the opener enters
    // ".", which is kDir only because of this call.
    disk.setWorkingDirectory(kDir);
  }
  // A sticky directory every user may write, owned by root.
  void shareDirectory() {
    auto* dir = disk.node(kDir, "");
    dir->owner = 0;
    // The opener hands this directory's status to isPlantedLink. Without the sticky, shared mode,
    // another user's link gets past that check and is judged later, by refuseOthersLinks.
    dir->mode = 01777;
  }

  // The file opened and its first bytes read, then closed; the failure it
  // ended with, if any.
  std::optional<Failure> read(OpenFor purpose = OpenFor::Rewrite) {
    try {
      DirectoryFile file(files, signals);
      if (purpose == OpenFor::Rewrite) {
        file.open("VORPEL.FON");
      } else {
        file.openToRead("VORPEL.FON");
      }
      got.assign(static_cast<std::size_t>(file.size()), 0);
      file.read(0, got);
      file.close();
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  MemoryFileSystem disk;
  // Declared after the disk it is built on, since members are initialised in the order of their
  // declaration.
  testing::FaultyFileSystem files{disk};
  testing::RecordingSignalHooks signals;
  Bytes got;
};

TEST(FileOpener, FindsTheFileByItsNameThroughTheLinksItMayFollow) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> setUp;
    OpenFor purpose;
    std::optional<ErrorCode> code;  // nothing: opened, and its bytes were got
    FailureReason reason;
    std::string detail;
    // Compared only when the file opened; reason and detail only when it did not.
    Bytes got;
  } cases[] = {
      {"the file itself",
       [](Machine& m) { m.disk.putFile(kDir, "VORPEL.FON", kDirectory, kRunner); },
       OpenFor::Rewrite, std::nullopt, FailureReason::None, "", kDirectory},
      {"absent, made empty for a rewrite",
       {},
       OpenFor::Rewrite,
       std::nullopt,
       FailureReason::None,
       "",
       {}},
      {"absent, for reading",
       {},
       OpenFor::Reading,
       ErrorCode::FileNotFound,
       FailureReason::None,
       "",
       {}},
      {"a name differing only in case",
       [](Machine& m) { m.disk.putFile(kDir, "vorpel.fon", kDirectory, kRunner); },
       OpenFor::Rewrite,
       ErrorCode::FileNotFound,
       FailureReason::CaseVariant,
       "vorpel.fon",
       {}},
      {"a link of the runner's, relative, through ..",
       [](Machine& m) {
         m.disk.putFile("/srv/real", "DIAL.FON", kDirectory, kRunner);
         // The target splits into "../real" and "DIAL.FON", and the directory is entered from the
         // one holding the link: /srv/shared/../real is /srv/real.
         m.disk.symlink(kDir, "VORPEL.FON", "../real/DIAL.FON", kRunner);
       },
       OpenFor::Rewrite, std::nullopt, FailureReason::None, "", kDirectory},
      {"a chain of links, the last absolute",
       [](Machine& m) {
         m.disk.putFile("/srv/real", "DIAL.FON", kDirectory, kRunner);
         m.disk.symlink(kDir, "VORPEL.FON", "second", kRunner);
         // The first target has no slash and keeps the search in kDir; this one begins with a
         // slash, so it does not depend on where the link lies.
         m.disk.symlink(kDir, "second", "/srv/real/DIAL.FON", kRunner);
       },
       OpenFor::Reading, std::nullopt, FailureReason::None, "", kDirectory},
      {"a link planted by another user in a shared sticky directory",
       [](Machine& m) {
         m.shareDirectory();
         // The ownership rule would refuse this link as well, but later and as LinkToOthersFile.
         // The reason expected shows that it was stopped before its target was read.
         m.disk.symlink(kDir, "VORPEL.FON", "/home/runner/notes.txt", kStranger);
       },
       OpenFor::Reading,
       ErrorCode::DiskWriteProtect,
       FailureReason::PlantedLink,
       "user2000",
       {}},
      {"a link of the runner's own in a shared sticky directory",
       [](Machine& m) {
         m.shareDirectory();
         m.disk.putFile(kHome, "VORPEL.FON", kDirectory, kRunner);
         m.disk.symlink(kDir, "VORPEL.FON", "/home/runner/VORPEL.FON", kRunner);
       },
       OpenFor::Rewrite, std::nullopt, FailureReason::None, "", kDirectory},
      // Nobody can point another user's run at a file they could not write.
      {"root following a user's link to root's own file",
       [](Machine& m) {
         m.disk.setUser(0);
         m.disk.putFile("/etc", "secret", kNotes, 0, 0640);
         // The runner is now 0 and the link belongs to 1000, which is neither the runner, nor
         // root, nor the owner of the secret, so the link is refused although root may read the
         // file.
         m.disk.symlink(kDir, "VORPEL.FON", "/etc/secret", kRunner);
       },
       OpenFor::Reading,
       ErrorCode::DiskWriteProtect,
       FailureReason::LinkToOthersFile,
       "user1000 to a file owned by user0",
       {}},
      {"a colleague's link to the colleague's own file",
       [](Machine& m) {
         m.disk.putFile("/srv/theirs", "DIAL.FON", kDirectory, kStranger, 0666);
         // Link and file both belong to 2000, which meets the third condition of
         // refuseOthersLinks; mode 0666 lets the runner write the file.
         m.disk.symlink(kDir, "VORPEL.FON", "/srv/theirs/DIAL.FON", kStranger);
       },
       OpenFor::Rewrite, std::nullopt, FailureReason::None, "", kDirectory},
      {"a chain through another user's link to a third user's file",
       [](Machine& m) {
         m.disk.putFile("/srv/third", "DIAL.FON", kDirectory, 3000, 0666);
         m.disk.symlink("/srv/mid", "hop", "/srv/third/DIAL.FON", kStranger);
         // Each hop is judged by itself: the first is the runner's and passes, the second is
         // 2000's while the file is 3000's, so one such link refuses the whole chain.
         m.disk.symlink(kDir, "VORPEL.FON", "/srv/mid/hop", kRunner);
       },
       OpenFor::Rewrite,
       ErrorCode::DiskWriteProtect,
       FailureReason::LinkToOthersFile,
       "user2000 to a file owned by user3000",
       {}},
      {"another user's link to a file yet to be made",
       [](Machine& m) {
         m.disk.openDirectory("/srv/real");
         m.disk.node("/srv/real", "")->mode = 0777;
         // The target's directory is open to everyone, so its mode is no bar to making the file;
         // the link's owner is what refuses it.
         m.disk.symlink(kDir, "VORPEL.FON", "/srv/real/DIAL.FON", kStranger);
       },
       OpenFor::Rewrite,
       ErrorCode::DiskWriteProtect,
       FailureReason::LinkToOthersFile,
       "user2000 to a file that does not exist",
       {}},
      {"links in a circle",
       [](Machine& m) {
         m.disk.symlink(kDir, "VORPEL.FON", "other", kRunner);
         // followLinks goes round until it has followed 40 links, then fails with ELOOP, which
         // fileErrorCode turns into BadFileNumber for an open.
         m.disk.symlink(kDir, "other", "VORPEL.FON", kRunner);
       },
       OpenFor::Rewrite,
       ErrorCode::BadFileNumber,
       FailureReason::None,
       "",
       {}},
      {"a directory of that name",
       [](Machine& m) { m.disk.openDirectory("/srv/shared/VORPEL.FON"); },
       OpenFor::Reading,
       ErrorCode::BadFileNumber,
       FailureReason::None,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.setUp) c.setUp(m);
    const auto failure = m.read(c.purpose);
    // One comparison covers both outcomes: an unexpected failure and an unexpected success each
    // differ from the row's code.
    EXPECT_EQ(failure ? std::optional(failure->code) : std::nullopt, c.code);
    if (failure) {
      EXPECT_EQ(failure->reason, c.reason);
      EXPECT_EQ(failure->detail, c.detail);
    } else {
      EXPECT_EQ(m.got, c.got);
    }
    EXPECT_EQ(*m.disk.bytesOf(kHome, "notes.txt"), kNotes);
  }
}

TEST(FileOpener, ADanglingLinkMakesTheFileWhereItPointsAndStaysALink) {
  Machine m;
  m.disk.openDirectory("/srv/real");
  m.disk.symlink(kDir, "VORPEL.FON", "/srv/real/DIAL.FON", kRunner);
  EXPECT_EQ(m.read(), std::nullopt);
  // Empty bytes mean the file was made; bytesOf gives nothing at all for a file that is absent, as
  // the second half relies on.
  EXPECT_EQ(m.disk.bytesOf("/srv/real", "DIAL.FON"), Bytes{});
  EXPECT_TRUE(m.disk.node(kDir, "VORPEL.FON")->linkTarget);
  // Another user's: refused before anything is made where it points.
  Machine theirs;
  theirs.disk.openDirectory("/srv/real");
  theirs.disk.node("/srv/real", "")->mode = 0777;
  theirs.disk.symlink(kDir, "VORPEL.FON", "/srv/real/DIAL.FON", kStranger);
  ASSERT_TRUE(theirs.read());
  // openHere calls refuseOthersLinks before the creating open, so a refused run leaves no empty
  // file behind.
  EXPECT_FALSE(theirs.disk.bytesOf("/srv/real", "DIAL.FON"));
}

// A stranger who turns the name into a link between the look and the open
// gains nothing: the open never follows a link, and the name is looked at
// again, by the same rules.
TEST(FileOpener, ANameTurnedIntoALinkDuringTheOpenIsJudgedAgain) {
  Machine m;
  m.shareDirectory();
  m.disk.putFile(kDir, "VORPEL.FON", kDirectory, kStranger, 0666);
  bool flipped = false;
  m.files.watch([&](Call call, std::uint64_t, std::size_t) {
    // Without the flag the name would be changed again at later opens, and the check after the run
    // could not tell that the change took place.
    if (call != Call::Open || flipped || !m.disk.node(kDir, "VORPEL.FON")) return;
    // The directory is opened first; the file's own open comes after.
    if (m.files.count(Call::Open) < 1) return;
    flipped = true;
    m.disk.symlink(kDir, "VORPEL.FON", "/home/runner/notes.txt", kStranger);
  });
  // The open meets a link and answers ELOOP, tryOpen returns nothing, and Opener::open starts over
  // from the directory. This time followLinks sees a stranger's link in a sticky directory.
  const auto failure = m.read();
  EXPECT_TRUE(flipped);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, FailureReason::PlantedLink);
  EXPECT_EQ(*m.disk.bytesOf(kHome, "notes.txt"), kNotes);
}

TEST(FileOpener, AFailureAtAnyCallOfTheOpenLeavesNothingOpen) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    Machine m;
    m.disk.putFile("/srv/real", "DIAL.FON", kDirectory, kRunner);
    m.disk.symlink(kDir, "VORPEL.FON", "/srv/real/DIAL.FON", kRunner);
    // Counted after the set-up, so that only handles the open itself leaves behind can make a
    // difference.
    const std::size_t before = m.disk.openHandles();
    m.files.failAt(Call::Any, n, EIO);
    try {
      openByName(m.files, "VORPEL.FON", OpenFor::Rewrite);
      break;  // every call of the open has failed once
    } catch (const Failure&) {
    }
    // Every handle the open made was closed again.
    EXPECT_EQ(m.disk.openHandles(), before);
    ASSERT_LT(n, 100);
  }
}

}  // namespace
}  // namespace korbilan
