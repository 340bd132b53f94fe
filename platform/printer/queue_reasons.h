// What a print queue's state and reasons, as the scheduler reports them,
// mean for a listing: plain judging of the words, with no scheduler call.
#pragma once

#include <string>
#include <string_view>

#include "services/printer.h"

namespace korbilan {

// What the scheduler says of a queue, as its attributes read.
struct QueueState {
  std::string_view state;      // printer-state: "3" idle, "4" processing, "5" stopped
  std::string_view reasons;    // printer-state-reasons, comma-separated
  std::string_view accepting;  // printer-is-accepting-jobs: "true" or "false"
};

struct QueueVerdict {
  PortStatus status;
  std::string trouble;  // empty when fit to print
};

// Before the job: only a stopped queue or one not accepting jobs is trouble
// (a stopped one in the words of its -error reason, paper out included);
// reasons a working queue still lists from earlier are not.
QueueVerdict judgeQueueBeforeJob(const QueueState& queue);
// While the job is the queue's: a reason ending in -error fails it
// (media-empty or media-needed: paper out; any other: a fault); -warning
// and -report reasons alone, paper out included, do not.
QueueVerdict judgeReasons(std::string_view reasons);
// The reasons that were not among those before.
std::string newReasons(std::string_view reasons, std::string_view before);

}  // namespace korbilan
