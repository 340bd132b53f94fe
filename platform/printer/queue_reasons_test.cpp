// SPDX-License-Identifier: MIT
#include "platform/printer/queue_reasons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korbilan {
namespace {

TEST(QueueStatus, BeforeTheJobOnlyAStoppedOrRefusingQueueIsTrouble) {
  struct Case {
    const char* name;
    QueueState queue;
    bool ioError, paperOut;
  } cases[] = {
      {"idle, no reasons", {"3", "none", "true"}, false, false},
      {"processing", {"4", "none", "true"}, false, false},
      {"a stale reason on a working queue", {"3", "media-empty-error", "true"}, false, false},
      {"stopped for paper", {"5", "media-empty-error", "true"}, true, true},
      {"stopped for a fault", {"5", "cover-open-error", "true"}, true, false},
      {"stopped", {"5", "paused", "true"}, true, false},
      {"not accepting jobs", {"3", "none", "false"}, true, false},
  };
  // The same media-empty-error is harmless at state 3 and paper out at state 5, so the state has
  // to be looked at before the reasons.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortStatus status = judgeQueueBeforeJob(c.queue).status;
    EXPECT_EQ(status.ioError, c.ioError);
    EXPECT_EQ(status.paperOut, c.paperOut);
    EXPECT_FALSE(status.timeout);
  }
  // "paused" has no -error suffix, so the verdict falls back to the general wording.
  EXPECT_EQ(judgeQueueBeforeJob({"5", "paused", "true"}).trouble, "the queue is stopped");
}

TEST(QueueStatus, WhileTheJobIsTheQueuesOnlyAnErrorReasonFailsIt) {
  struct Case {
    const char* reasons;
    bool ioError, paperOut;
  } cases[] = {
      {"none", false, false},
      {"media-empty-error", true, true},
      {"toner-low-warning,media-needed-error", true, true},
      {"cover-open-error", true, false},
      {"media-empty-warning", false, false},  // paper out alone is no failure
      {"media-empty-report", false, false},
      {"media-emptying-error", true, false},
      {"offline-report", false, false},
      {"connecting-to-device", false, false},
      {"toner-low-warning", false, false},
  };
  // The media-emptying-error row expects a fault without paper out, which holds only if the bare
  // reason is compared whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reasons);
    const PortStatus status = judgeReasons(c.reasons).status;
    EXPECT_EQ(status.ioError, c.ioError);
    EXPECT_EQ(status.paperOut, c.paperOut);
  }
  EXPECT_EQ(judgeReasons("cover-open-error").trouble, "cover-open-error");
  // Yesterday's reasons are told apart from this job's.
  EXPECT_EQ(newReasons("media-empty-error,toner-low-warning", "media-empty-error"),
            "toner-low-warning");
  // "none" is a reason like any other here; with nothing before it, it passes through.
  EXPECT_EQ(newReasons("none", ""), "none");
  EXPECT_EQ(judgeReasons("media-empty-error").trouble, "out of paper");
}

TEST(QueueStatus, AFollowedJobIsLeftAsSoonAsItIsTheSchedulersOrThePrintersOrFailed) {
  struct Case {
    const char* name;
    int job;
    QueueState queue;
    const char* before;
    JobNews news;
    const char* trouble;
  } cases[] = {
      {"completed", 9, {}, "", JobNews::Theirs, ""},
      {"held by the user's options", 4, {}, "", JobNews::Theirs, ""},
      {"processing, no fault", 5, {"4", "none", "true"}, "", JobNews::Theirs, ""},
      {"processing, a report only", 5, {"4", "offline-report", "true"}, "", JobNews::Theirs, ""},
      {"processing, paper out",
       5,
       {"4", "media-empty-error", "true"},
       "",
       JobNews::Failed,
       "out of paper"},
      {"processing, yesterday's fault",
       5,
       {"4", "cover-open-error", "true"},
       "cover-open-error",
       JobNews::Theirs,
       ""},
      {"pending behind another job", 3, {"4", "none", "true"}, "", JobNews::Theirs, ""},
      {"pending on an idle queue", 3, {"3", "none", "true"}, "", JobNews::Follow, ""},
      {"pending on a queue stopped for paper",
       3,
       {"5", "media-empty-error", "true"},
       "media-empty-error",
       JobNews::Failed,
       "out of paper"},
      {"not said", 0, {"3", "none", "true"}, "", JobNews::Follow, ""},
      {"aborted", 8, {"3", "none", "true"}, "", JobNews::Failed, "the scheduler gave the job up"},
      {"canceled for a fault",
       7,
       {"5", "cover-open-error", "true"},
       "",
       JobNews::Failed,
       "cover-open-error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobVerdict verdict = judgeFollowedJob(c.job, c.queue, c.before);
    EXPECT_EQ(verdict.news, c.news);
    EXPECT_EQ(verdict.verdict.trouble, c.trouble);
    EXPECT_EQ(verdict.verdict.status.ioError, c.news == JobNews::Failed);
  }
}

TEST(QueueStatus, TheJobIsAskedAfterOneMillisecondThenTwiceAsLongUpToFifty) {
  std::vector<long> waits;
  std::optional<std::chrono::milliseconds> wait;
  for (int i = 0; i < 9; ++i) {
    wait = nextFollowWait(wait);
    waits.push_back(static_cast<long>(wait->count()));
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 50, 50, 50}));
}

TEST(QueueStatus, AClassJobGoesToTheFirstIdleMemberElseTheFirstThatTakesJobs) {
  constexpr ClassMember kIdle{true, true, true};
  constexpr ClassMember kBusy{true, true, false};
  constexpr ClassMember kStopped{false, true, true};
  constexpr ClassMember kRefusing{true, false, true};
  struct Case {
    const char* name;
    std::vector<ClassMember> members;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"the first idle one", {kIdle, kIdle}, 0},
      {"an idle one after a busy one", {kBusy, kIdle}, 1},
      {"past a stopped and a refusing one", {kStopped, kRefusing, kIdle}, 2},
      {"all busy: the first", {kBusy, kBusy}, 0},
      {"busy after stopped", {kStopped, kBusy}, 1},
      {"none takes jobs: the first, to say why", {kStopped, kRefusing}, 0},
      {"no members", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseMember(c.members), c.chosen);
  }
}

}  // namespace
}  // namespace korbilan
