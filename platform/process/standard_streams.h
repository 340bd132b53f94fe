// The three standard descriptors, made safe before anything is opened: one
// that is closed would otherwise be taken by the next file opened, and a
// message meant for standard error could land in the directory file.
#pragma once

namespace korbilan {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
void openClosedStandardStreams();

}  // namespace korbilan
