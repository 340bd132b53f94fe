// SPDX-License-Identifier: MIT
#include "platform/printer/device_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/printer/printer_choice.h"
#include "platform/printer/stream_port.h"
#include "services/failure.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

namespace fs = std::filesystem;

class PathPrinterPortTest : public ::testing::Test {
 protected:
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir temp{"lp"};
  fs::path dir = temp.path();
};

TEST_F(PathPrinterPortTest, ARegularFileReceivesTheBytesAppended) {
  const fs::path path = dir / "LISTING.PRN";
  std::ofstream(path) << "old\n";
  {
    const auto port = openPrinter({PrinterChoice::Kind::Path, path.string()}, "t", "d");
    EXPECT_NE(dynamic_cast<StreamPrinterPort*>(port.get()), nullptr);
    ASSERT_TRUE(port->present());
    Printer printer(*port);
    printer.writeString("page", Separator::EndLine);
    printer.formFeed();
    printer.flush();
  }
  // The old line is still there, EndLine has added CR LF after the text, and the form feed comes
  // last.
  EXPECT_EQ(contents(path), "old\npage\r\n\f");
}

TEST_F(PathPrinterPortTest, TheDirectoryFileItselfIsNoPrinter) {
  const fs::path path = dir / "VORPEL.FON";
  std::ofstream(path) << "entries";
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const FileIdentity identity{status.st_dev, status.st_ino};
  // The extra "." makes the two spellings differ, so the file has to be recognised by device and
  // inode, not by comparing paths.
  StreamPrinterPort port((dir / "." / "VORPEL.FON").string(), [identity] { return identity; });
  EXPECT_FALSE(port.present());
  EXPECT_EQ(port.trouble(), "this is the directory file itself, which a listing must not go into");
  EXPECT_EQ(contents(path), "entries");
  // Another file is a printer as ever.
  std::ofstream(dir / "LISTING.PRN") << "";
  StreamPrinterPort other((dir / "LISTING.PRN").string(), [identity] { return identity; });
  EXPECT_TRUE(other.present());
}

TEST_F(PathPrinterPortTest, AMissingPathIsNoPortAndIsNeverCreated) {
  const fs::path path = dir / "lp0";
  // Building the port on a missing path does not fail; the error comes with the first text
  // written.
  StreamPrinterPort port(path.string());
  Printer printer(port);
  try {
    printer.writeString("x");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ErrorCode::DeviceUnavailable);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PathPrinterPortTest, AFullDeviceIsOutOfPaper) {
  // /dev/full is a character device, so openPrinter picks DevicePrinterPort, and Linux answers
  // writes to it with ENOSPC.
  const auto port = openPrinter({PrinterChoice::Kind::Path, "/dev/full"}, "t", "d");
  const auto* device = dynamic_cast<DevicePrinterPort*>(port.get());
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->hasStatus());
  Printer printer(*port);
  // One byte is far below the chunk of 4096, so it is only gathered here and the write fails in
  // flush.
  printer.writeString("x");
  try {
    printer.flush();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ErrorCode::OutOfPaper);
  }
}

TEST_F(PathPrinterPortTest, AFileOrFifoIsOpenedOnlyWhenPrintingStarts) {
  const fs::path file = dir / "LISTING.PRN";
  std::ofstream(file) << "";
  const fs::path fifo = dir / "spool";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer, and the test would hang, since the
  // writer is opened later in this same thread.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    StreamPrinterPort filePort(file.string());
    StreamPrinterPort fifoPort(fifo.string());
    // No writer has opened the FIFO: its reader gets end of file, not EAGAIN.
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    fs::remove(file);  // so a file removed before printing is no printer
    EXPECT_FALSE(filePort.present());
    // present() is what opens the FIFO, as the reads before and after it show.
    EXPECT_TRUE(fifoPort.present());
    EXPECT_EQ(::read(reader, &byte, 1), -1);  // now a writer holds it open
    EXPECT_EQ(errno, EAGAIN);
  }
  ::close(reader);
}

TEST_F(PathPrinterPortTest, AFifoWithoutReaderIsNoPort) {
  const fs::path path = dir / "spool";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  StreamPrinterPort port(path.string());
  // An open that waited for a reader would hang here, so the port has to find out without
  // blocking.
  EXPECT_FALSE(port.present());
}

TEST_F(PathPrinterPortTest, AReaderThatStopsReadingTimesOut) {
  const fs::path path = dir / "spool";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The empty second argument gives no directory file to compare with; the short time-out keeps
  // the test quick.
  StreamPrinterPort port(path.string(), {}, std::chrono::milliseconds(200));
  Printer printer(port);
  const auto start = std::chrono::steady_clock::now();
  try {
    // 200000 bytes are more than the 65536 a Linux pipe holds by default, so the FIFO fills and
    // writing stalls.
    for (int i = 0; i < 200000; ++i) printer.writeString("x");
    printer.flush();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ErrorCode::DeviceTimeout);
  }
  // Leaves wide room above the 200 ms for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::close(reader);
}

}  // namespace
}  // namespace korbilan
