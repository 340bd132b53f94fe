/*
 * Checks the two judgements with tables of attributes and expected port status: the one before the
 * job, where the state and the accepting flag decide, and the one during the job, where the
 * reasons alone do. The words of a verdict and the filtering of earlier reasons are checked after
 * the tables.
 */
#include "platform/printer/queue_reasons.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korbilan
