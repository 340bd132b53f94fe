// SPDX-License-Identifier: MIT
#include "platform/printer/queue_reasons.h"

#include <algorithm>

namespace korbilan {
namespace {

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A reason without its severity suffix: "media-empty-error" is "media-empty".
std::string_view withoutSeverity(std::string_view reason) {
  for (std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (endsWith(reason, suffix)) return reason.substr(0, reason.size() - suffix.size());
  }
  return reason;
}

template <typename Each>
void forEachReason(std::string_view reasons, Each each) {
  // "a,b" gives "a" and then "b"; without a comma substr takes the whole rest, and an empty list
  // calls nothing.
  while (!reasons.empty()) {
    const auto comma = reasons.find(',');
    each(reasons.substr(0, comma));
    reasons = comma == std::string_view::npos ? std::string_view() : reasons.substr(comma + 1);
  }
}

}  // namespace

QueueVerdict judgeReasons(std::string_view reasons) {
  bool paperOut = false;
  std::string fault;
  forEachReason(reasons, [&](std::string_view reason) {
    if (!endsWith(reason, "-error")) return;
    const std::string_view bare = withoutSeverity(reason);
    if (bare == "media-empty" || bare == "media-needed") paperOut = true;
    if (fault.empty()) fault = std::string(reason);
  });
  // Paper out wins wherever it stands in the list: cover-open-error,media-empty-error gives "out
  // of paper", not the cover fault seen first.
  if (paperOut) return {kPaperOut, "out of paper"};
  if (!fault.empty()) return {kFault, fault};
  return {};
}

std::string newReasons(std::string_view reasons, std::string_view before) {
  std::string fresh;
  forEachReason(reasons, [&](std::string_view reason) {
    bool old = false;
    // Whole reasons are compared, suffix included, so cover-open-warning turning into
    // cover-open-error counts as new.
    forEachReason(before, [&](std::string_view earlier) { old = old || earlier == reason; });
    if (old) return;
    if (!fresh.empty()) fresh += ',';
    fresh += reason;
  });
  return fresh;
}

QueueVerdict judgeQueueBeforeJob(const QueueState& queue) {
  if (queue.state == "5") {
    QueueVerdict verdict = judgeReasons(queue.reasons);
    if (verdict.status.ioError) return verdict;
    return {kFault, "the queue is stopped"};
  }
  if (queue.accepting == "false") return {kFault, "the queue is not accepting jobs"};
  return {};
}

JobVerdict judgeFollowedJob(int jobState, const QueueState& queue, std::string_view reasonsBefore) {
  if (jobState == 9 || jobState == 4) return {JobNews::Theirs, {}};
  // A reason the queue listed before the job, while it was working, is
  // yesterday's; a new one, or any once the queue has stopped, is this job's.
  const QueueVerdict verdict = judgeReasons(
      queue.state == "5" ? std::string(queue.reasons) : newReasons(queue.reasons, reasonsBefore));
  if (jobState == 7 || jobState == 8) {
    const QueueVerdict fresh = judgeReasons(newReasons(queue.reasons, reasonsBefore));
    if (fresh.status.ioError) return {JobNews::Failed, fresh};
    return {JobNews::Failed, {kFault, "the scheduler gave the job up"}};
  }
  if (verdict.status.ioError) return {JobNews::Failed, verdict};
  // The printer has it; what happens on paper later is the printer's. And
  // waiting behind another job is what a spooler is for.
  if (jobState == 5 || (jobState == 3 && queue.state == "4")) return {JobNews::Theirs, {}};
  return {};
}

std::chrono::milliseconds nextFollowWait(std::optional<std::chrono::milliseconds> previous) {
  constexpr std::chrono::milliseconds kFirst{1};
  constexpr std::chrono::milliseconds kLongest{50};
  if (!previous) return kFirst;
  return std::min(*previous * 2, kLongest);
}

std::optional<std::size_t> chooseMember(const std::vector<ClassMember>& members) {
  std::optional<std::size_t> ready;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ClassMember& member = members[i];
    if (!member.enabled || !member.accepting) continue;
    if (member.idle) return i;
    if (!ready) ready = i;
  }
  if (!ready && !members.empty()) ready = 0;
  return ready;
}

}  // namespace korbilan
