// SPDX-License-Identifier: MIT
#include "platform/printer/printer_choice.h"

#include <sys/stat.h>

#include <utility>

#include "platform/printer/device_port.h"
#include "platform/printer/queue_port.h"
#include "platform/printer/stream_port.h"

namespace korbilan {
namespace {

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// stat follows links, so a link to a printer device is treated as the device.
bool isCharacterDevice(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

std::string noPrinterWords(const PrinterChoice& choice) {
  return std::string(choice.settingEmpty ? "KORBILAN_PRINTER is set but empty, "
                                         : "KORBILAN_PRINTER is not set, ") +
         choice.buildDevice + " does not exist, and there is no default print queue";
}

// No printer wanted: a port that is never printed to.
class NoPrinterPort final : public PrinterPort {
 public:
  explicit NoPrinterPort(std::string words) : words_(std::move(words)) {}

  bool present() override { return false; }
  PortStatus send(std::uint8_t) override { return kFault; }
  PortStatus flush() override { return kFault; }
  std::string trouble() const override { return words_; }
  std::string name() const override { return {}; }

 private:
  std::string words_;
};

}  // namespace

PrinterChoice choosePrinter(const char* setting, const std::string& buildDevice) {
  using Kind = PrinterChoice::Kind;
  if (setting != nullptr && *setting != '\0') {
    const std::string value = setting;
    const bool path = value.find('/') != std::string::npos &&
                      (value.front() == '/' || value.front() == '.' || exists(value));
    return {path ? Kind::Path : Kind::NamedQueue, value, buildDevice};
  }
  const bool setButEmpty = setting != nullptr;
  if (exists(buildDevice)) return {Kind::BuildDevice, buildDevice, buildDevice, setButEmpty};
  return {Kind::DefaultQueue, {}, buildDevice, setButEmpty};
}

std::string describePrinter(const PrinterChoice& choice) {
  switch (choice.kind) {
    case PrinterChoice::Kind::Path:
    case PrinterChoice::Kind::NamedQueue:
      return choice.name + " (KORBILAN_PRINTER)";
    case PrinterChoice::Kind::BuildDevice:
      return choice.name;
    case PrinterChoice::Kind::DefaultQueue:
      return "the default print queue, if there is one";
    case PrinterChoice::Kind::NoPrinter:
      return "none";
  }
  // Reached only by a value outside the enumeration; without a default case, compilers can warn
  // when a new kind is not handled.
  return {};
}

std::unique_ptr<PrinterPort> openPrinter(const PrinterChoice& choice, const std::string& title,
                                         const std::string& documentName,
                                         DirectoryFileIdentity directoryFile) {
  switch (choice.kind) {
    case PrinterChoice::Kind::NamedQueue:
    case PrinterChoice::Kind::DefaultQueue:
      return std::make_unique<QueuePrinterPort>(choice.name, title, documentName,
                                                noPrinterWords(choice));
    case PrinterChoice::Kind::NoPrinter:
      return std::make_unique<NoPrinterPort>(noPrinterWords(choice));
    case PrinterChoice::Kind::Path:
    case PrinterChoice::Kind::BuildDevice:
      break;
  }
  if (isCharacterDevice(choice.name)) {
    auto port = std::make_unique<DevicePrinterPort>(choice.name);
    port->showAs(choice.name);
    return port;
  }
  auto port = std::make_unique<StreamPrinterPort>(choice.name, std::move(directoryFile));
  port->showAs(choice.name);
  return port;
}

}  // namespace korbilan
