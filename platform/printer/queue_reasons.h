// SPDX-License-Identifier: MIT
// What a print queue's state and reasons, as the scheduler reports them,
// mean for a listing: plain judging of the words, with no scheduler call.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a followed job's state (job-state: 3 pending, 4 held, 5 processing,
// 7 canceled, 8 aborted, 9 completed; 0 unknown) and its queue's say.
enum class JobNews {
  Follow,  // ask again
  Theirs,  // the scheduler's or the printer's from now on
  Failed,  // verdict says why
};
struct JobVerdict {
  JobNews news = JobNews::Follow;
  QueueVerdict verdict;
};
// A completed or held job is the scheduler's (the queue need not be asked);
// one canceled or aborted failed; an -error reason new since the job began
// (or any, once the queue has stopped) fails it; a job processing on a
// printer that reports no fault is the printer's, and so is one waiting
// behind another job.
JobVerdict judgeFollowedJob(int jobState, const QueueState& queue, std::string_view reasonsBefore);
// How long to wait before asking again: 1 ms first, then twice as long
// each time, up to 50 ms.
std::chrono::milliseconds nextFollowWait(std::optional<std::chrono::milliseconds> previous);

// A member of a class, as the scheduler reports it.
struct ClassMember {
  bool enabled = false;    // not stopped
  bool accepting = false;  // accepting jobs
  bool idle = false;       // printer-state 3
};
// The member a class's job goes to: the first, in the class's order, that
// is enabled, accepting jobs and idle, else the first enabled and
// accepting one, else the first, whose state then says why nothing prints.
std::optional<std::size_t> chooseMember(const std::vector<ClassMember>& members);

}  // namespace korbilan
