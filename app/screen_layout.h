// SPDX-License-Identifier: MIT
// Where the run writes on the screen: one place for each line of the opening
// screen, the progress and the messages, all indented to the text column.
#pragma once

#include "services/console.h"

namespace korbilan {

struct ScreenPlace {
  int row;
  int column;
};

inline void moveTo(Console& console, ScreenPlace place) {
  console.moveCursor(place.row, place.column);
}

namespace screen_layout {

constexpr int kBannerColumn = 6;
constexpr int kTextColumn = 12;

constexpr ScreenPlace kIntroduction{4, kTextColumn};  // and the two note lines below it
constexpr ScreenPlace kMenu{8, kTextColumn};
constexpr ScreenPlace kSortingTitle{10, kTextColumn};
constexpr ScreenPlace kEntryRead{12, kTextColumn};
constexpr ScreenPlace kEmptyRead{13, kTextColumn + 4};
constexpr ScreenPlace kExchange{14, kTextColumn};
constexpr ScreenPlace kRewriteProgress{15, kTextColumn};
constexpr ScreenPlace kHardcopyQuestion{17, kTextColumn};
constexpr ScreenPlace kPrinterPrompt{18, kTextColumn};
constexpr ScreenPlace kMessage{20, kTextColumn};  // the trap's messages and "Finished"

}  // namespace screen_layout
}  // namespace korbilan
