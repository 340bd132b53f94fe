// SPDX-License-Identifier: MIT
// Which printer a run prints to, first match winning: KORBILAN_PRINTER when
// set (a path, or the name of a print queue), the build's printer device when
// it exists, and otherwise the scheduler's default queue as lp(1) finds it,
// looked up only when the listing starts; with none of them, no printer.
#pragma once

#include <memory>
#include <string>

#include "platform/printer/stream_port.h"
#include "services/printer.h"

namespace korbilan {

struct PrinterChoice {
  enum class Kind { Path, BuildDevice, NamedQueue, DefaultQueue, NoPrinter };
  Kind kind;
  // The path, the device, or the queue as "queue" or "queue/instance";
  // empty for the default queue, which is looked up when the listing starts.
  std::string name;
  std::string buildDevice = {};  // for the words when there is no printer at all
  // KORBILAN_PRINTER was set, to nothing: said so when there is no printer.
  bool settingEmpty = false;
};

// The choice as far as it is made without the scheduler. setting is
// KORBILAN_PRINTER's value, or nullptr when it is not set. A value holding a
// '/' is a path when it begins with '/' or '.' or names an existing file; any
// other value is a queue, "queue/instance" included. A relative path is
// relative to the working directory, where korbilan was started.
PrinterChoice choosePrinter(const char* setting, const std::string& buildDevice);

// The choice in the words of --help.
std::string describePrinter(const PrinterChoice& choice);

// The port for a choice; a queue's job is titled title and its document
// named documentName; a path that turns out to be the directory file is no
// printer.
std::unique_ptr<PrinterPort> openPrinter(const PrinterChoice& choice, const std::string& title,
                                         const std::string& documentName,
                                         DirectoryFileIdentity directoryFile = {});

}  // namespace korbilan
