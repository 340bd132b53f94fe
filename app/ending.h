// The ways a run can end, each with the program's exit status.
#pragma once

namespace korbilan {

enum class Ending : int {
  Normal = 0,
  FileTrouble = 1,     // "Trouble with VORPEL.FON file.  Fix and rerun."
  PrinterTrouble = 2,  // "TURN YOUR PRINTER ON PLEASE!!!!"
  Silent = 3,          // a failure that no message covers
  FatalReport = 4,     // a failure no stage handles
  NotStarted = 5,      // no usable terminal; nothing was done
  NoFile = 66,         // --list: there is no VORPEL.FON to list
};

}  // namespace korbilan
