/*
 * Decides between a path and a print queue by the form of the name and by what exists on disk,
 * then builds the matching port. choosePrinter takes its sources in turn and stops at the first
 * that answers; openPrinter acts on the kind it is given and looks up nothing itself.
 */
#include "platform/printer_choice.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include "platform/printer_cups.h"
#include "platform/printer_lp.h"

namespace korbilan {
namespace {

bool exists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

bool isPath(const std::string& value) {
  if (value.find('/') == std::string::npos) return false;
  // A '/' has been found by now, so value is not empty and front() is valid.
  return value.front() == '/' || value.front() == '.' || exists(value);
}

}  // namespace

PrinterChoice choosePrinter(const char* setting, const std::string& buildDevice) {
  if (setting != nullptr && *setting != '\0') {
    const std::string value = setting;
    return {isPath(value) ? PrinterChoice::Kind::Path : PrinterChoice::Kind::Queue, value};
  }
  if (exists(buildDevice)) return {PrinterChoice::Kind::Path, buildDevice};
  // The default as lp finds it: LPDEST, PRINTER, lpoptions, the server's.
  if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
    // The name is copied before the destination that owns it is freed.
    std::string name = dest->name;
    if (dest->instance != nullptr) name += std::string("/") + dest->instance;
    cupsFreeDests(1, dest);
    return {PrinterChoice::Kind::Queue, name};
  }
  return {PrinterChoice::Kind::Path, buildDevice};
}

std::unique_ptr<PrinterPort> openPrinter(const PrinterChoice& choice, const std::string& title,
                                         const std::string& documentName) {
  if (choice.kind == PrinterChoice::Kind::Queue)
    return std::make_unique<CupsPrinterPort>(choice.name, title, documentName);
  return std::make_unique<LpPrinterPort>(choice.name);
}

}  // namespace korbilan
