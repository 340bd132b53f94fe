// Which printer a run prints to, chosen once at start, first match winning:
// KORBILAN_PRINTER when set (a path, or the name of a print queue), the
// build's printer device when it exists, the scheduler's default queue as
// lp(1) finds it, and otherwise no printer at all.
#pragma once

#include <memory>
#include <string>

#include "services/printer.h"

namespace korbilan {

struct PrinterChoice {
  enum class Kind { Path, Queue };
  Kind kind;
  // The path, or the queue as "queue" or "queue/instance". With no printer
  // at all it is the build's device, which does not exist.
  std::string name;
};

// setting is KORBILAN_PRINTER's value, or nullptr when it is not set. A
// value holding a '/' is a path when it begins with '/' or '.' or names an
// existing file; any other value is a queue, "queue/instance" included.
PrinterChoice choosePrinter(const char* setting, const std::string& buildDevice);

// The port for a choice; a queue's job is titled title and its document
// named documentName.
std::unique_ptr<PrinterPort> openPrinter(const PrinterChoice& choice, const std::string& title,
                                         const std::string& documentName);

}  // namespace korbilan
