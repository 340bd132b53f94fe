// SPDX-License-Identifier: MIT
#include "platform/printer/printer_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/helpers.h"

namespace korbilan {
namespace {

namespace fs = std::filesystem;
using Kind = PrinterChoice::Kind;

TEST(PrinterChoice, ASettingIsAPathOrAQueue) {
  const testing::TempDir temp("choice");
  const fs::path& dir = temp.path();
  const fs::path previous = fs::current_path();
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
      {"Office", Kind::NamedQueue},
      {"Office/duplex", Kind::NamedQueue},
      {"spool/missing.prn", Kind::NamedQueue},
      {"LISTING.PRN", Kind::NamedQueue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const PrinterChoice choice = choosePrinter(c.setting, "/dev/lp0");
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.name, c.setting);
  }
  fs::current_path(previous);
}

TEST(PrinterChoice, WithoutASettingTheBuildsDeviceWhenItExists) {
  // /dev/null stands for a device that exists; an empty setting counts as none.
  EXPECT_EQ(choosePrinter(nullptr, "/dev/null").name, "/dev/null");
  EXPECT_EQ(choosePrinter("", "/dev/null").kind, Kind::BuildDevice);
}

TEST(PrinterChoice, HelpDescribesTheChoiceARunMakes) {
  const testing::TempDir temp("choice");
  const fs::path& dir = temp.path();
  // A dangling link where the device should be: the run prints to that path
  // (and fails there), so help names it too.
  const fs::path dangling = dir / "lp0";
  fs::create_symlink(dir / "gone", dangling);
  struct Case {
    const char* setting;
    std::string device;
    std::string words;
  } cases[] = {
      {"Office", "/dev/null", "Office (KORBILAN_PRINTER)"},
      {"/tmp/out.prn", "/dev/null", "/tmp/out.prn (KORBILAN_PRINTER)"},
      {nullptr, "/dev/null", "/dev/null"},
      {nullptr, dangling.string(), dangling.string()},
      {nullptr, (dir / "missing").string(), "the default print queue, if there is one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(describePrinter(choosePrinter(c.setting, c.device)), c.words);
  }
}

TEST(PrinterChoice, WithNoDeviceAndNoSchedulerThereIsNoPrinter) {
  // A scheduler that is not there: the build's missing device stands. An
  // empty KORBILAN_PRINTER is said to be set, as it is, though it counts for none.
  setenv("CUPS_SERVER", "/nonexistent/korbilan-cups.sock", 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  struct Case {
    const char* setting;
    const char* words;
  } cases[] = {{nullptr, "KORBILAN_PRINTER is not set"}, {"", "KORBILAN_PRINTER is set but empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const PrinterChoice choice = choosePrinter(c.setting, "/nonexistent/lp0");
    EXPECT_EQ(choice.kind, Kind::DefaultQueue);
    const auto port = openPrinter(choice, "title", "document");
    EXPECT_FALSE(port->present());
    EXPECT_EQ(port->name(), "");
    EXPECT_EQ(port->trouble(),
              std::string(c.words) +
                  ", /nonexistent/lp0 does not exist, and there is no default print queue (the "
                  "print scheduler /nonexistent/korbilan-cups.sock cannot be reached)");
  }
  unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace korbilan
