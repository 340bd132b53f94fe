// SPDX-License-Identifier: MIT
// The ways the program can end, each with its exit status: the one table of
// them, so that no number has two names.
#pragma once

namespace korbilan {

enum class Ending : int {
  Normal = 0,
  FileTrouble = 1,     // "Trouble with VORPEL.FON file.  Fix and rerun."
  PrinterTrouble = 2,  // "TURN YOUR PRINTER ON PLEASE!!!!"
  Silent = 3,          // a failure that no message covers
  FatalReport = 4,     // a failure no stage handles
  NotStarted = 5,      // no usable terminal; nothing was done
  NotInOrder = 6,      // --check: a sort would change the file
  Misuse = 64,         // a command line it cannot use
  NoInput = 66,        // a DIRECTORY that cannot be entered, or no VORPEL.FON to list or sort
  Busy = 75,           // without a screen: another run or program holds the file; try again
};

}  // namespace korbilan
