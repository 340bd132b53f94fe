#include "platform/printer/printer_choice.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/printer/device_port.h"
#include "platform/printer/queue_port.h"
#include "platform/printer/stream_port.h"

namespace korbilan {
namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

bool isPath(const std::string& value) {
  if (value.find('/') == std::string::npos) return false;
  return value.front() == '/' || value.front() == '.' || exists(value);
}

bool isCharacterDevice(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// No printer anywhere: said as the build's device that is not there.
class NoPrinterPort final : public PrinterPort {
 public:
  explicit NoPrinterPort(std::string device) : device_(std::move(device)) {}

  bool present() override { return false; }
  PortStatus send(std::uint8_t) override { return kFault; }
  PortStatus flush() override { return kFault; }
  std::string trouble() const override { return std::strerror(ENOENT); }
  std::string name() const override { return device_; }

 private:
  std::string device_;
};

}  // namespace

PrinterChoice choosePrinter(const char* setting, const std::string& buildDevice) {
  using Kind = PrinterChoice::Kind;
  if (setting != nullptr && *setting != '\0') {
    const std::string value = setting;
    return {isPath(value) ? Kind::Path : Kind::NamedQueue, value};
  }
  if (exists(buildDevice)) return {Kind::BuildDevice, buildDevice};
  return {Kind::DefaultQueue, {}};
}

PrinterChoice lookUpDefaultQueue(const std::string& buildDevice) {
  // The default as lp finds it: LPDEST, PRINTER, lpoptions, the server's.
  if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
    std::string name = dest->name;
    if (dest->instance != nullptr) name += std::string("/") + dest->instance;
    cupsFreeDests(1, dest);
    return {PrinterChoice::Kind::DefaultQueue, name};
  }
  return {PrinterChoice::Kind::NoPrinter, buildDevice};
}

std::string describePrinter(const PrinterChoice& choice) {
  switch (choice.kind) {
    case PrinterChoice::Kind::Path:
    case PrinterChoice::Kind::NamedQueue:
      return choice.name + " (KORBILAN_PRINTER)";
    case PrinterChoice::Kind::BuildDevice:
      return choice.name;
    case PrinterChoice::Kind::DefaultQueue:
      return choice.name.empty() ? "the default print queue, if there is one"
                                 : choice.name + " (the default print queue)";
    case PrinterChoice::Kind::NoPrinter:
      return "none";
  }
  return {};
}

std::unique_ptr<PrinterPort> openPrinter(const PrinterChoice& choice, const std::string& title,
                                         const std::string& documentName,
                                         DirectoryFileIdentity directoryFile) {
  switch (choice.kind) {
    case PrinterChoice::Kind::NamedQueue:
    case PrinterChoice::Kind::DefaultQueue:
      return std::make_unique<QueuePrinterPort>(choice.name, title, documentName);
    case PrinterChoice::Kind::NoPrinter:
      return std::make_unique<NoPrinterPort>(choice.name);
    case PrinterChoice::Kind::Path:
    case PrinterChoice::Kind::BuildDevice:
      break;
  }
  if (isCharacterDevice(choice.name)) return std::make_unique<DevicePrinterPort>(choice.name);
  return std::make_unique<StreamPrinterPort>(choice.name, std::move(directoryFile));
}

}  // namespace korbilan
