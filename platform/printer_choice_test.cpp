/*
 * Checks the order in which choosePrinter takes its sources: the setting, the build's device, and
 * the fallback when there is neither a device nor a scheduler. The first test changes the working
 * directory and the last one the environment, both shared by the whole process.
 */
#include "platform/printer_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korbilan {
namespace {

namespace fs = std::filesystem;
using Kind = PrinterChoice::Kind;

TEST(PrinterChoice, ASettingIsAPathOrAQueue) {
  char pattern[] = "/tmp/korbilan-choice-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path previous = fs::current_path();
  // Relative settings are looked up from the current directory, so the files are made and tested
  // from inside it.
  fs::current_path(dir);
  fs::create_directory("spool");
  std::ofstream("spool/out.prn") << "";
  struct Case {
    const char* setting;
    Kind kind;
  } cases[] = {
      {"/dev/usb/lp0", Kind::Path},
      {"./LISTING.PRN", Kind::Path},
      {"../elsewhere.prn", Kind::Path},
      {"spool/out.prn", Kind::Path},
      {"Office", Kind::Queue},
      {"Office/duplex", Kind::Queue},
      {"spool/missing.prn", Kind::Queue},
      {"LISTING.PRN", Kind::Queue},
  };
  // spool/out.prn exists and becomes a path; spool/missing.prn does not and becomes a queue.
  // LISTING.PRN has no '/' and is a queue whatever the directory holds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const PrinterChoice choice = choosePrinter(c.setting, "/dev/lp0");
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.name, c.setting);
  }
  // Leaves the directory first, so that the process is not left standing in a removed one.
  fs::current_path(previous);
  fs::remove_all(dir);
}

TEST(PrinterChoice, WithoutASettingTheBuildsDeviceWhenItExists) {
  // /dev/null stands for a device that exists; an empty setting counts as none.
  EXPECT_EQ(choosePrinter(nullptr, "/dev/null").name, "/dev/null");
  EXPECT_EQ(choosePrinter("", "/dev/null").kind, Kind::Path);
}

TEST(PrinterChoice, WithNoDeviceAndNoSchedulerThereIsNoPrinter) {
  // A scheduler that is not there: the build's missing device stands.
  setenv("CUPS_SERVER", "/nonexistent/korbilan-cups.sock", 1);
  // Either variable could name a default queue of the user's own and change the outcome.
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  const PrinterChoice choice = choosePrinter(nullptr, "/nonexistent/lp0");
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(choice.kind, Kind::Path);
  EXPECT_EQ(choice.name, "/nonexistent/lp0");
}

}  // namespace
}  // namespace korbilan
