/*
 * Feeds a table of queue attributes through judgeQueue and compares the port status that comes
 * out. Paper out is expected together with an I/O error, while a stopped, refusing or offline
 * queue expects the I/O error alone.
 */
#include "platform/printer/queue_port.h"

#include <gtest/gtest.h>

namespace korbilan {
namespace {

TEST(QueueStatus, StateAndReasonsBecomeThePrintersStatus) {
  struct Case {
    const char* name;
    QueueState queue;
    bool ioError, paperOut;
  } cases[] = {
      {"idle, no reasons", {"3", "none", "true"}, false, false},
      {"processing", {"4", "none", "true"}, false, false},
      {"media empty, stopped", {"5", "media-empty-error", "true"}, true, true},
      {"media needed as a warning", {"3", "media-needed-warning", "true"}, true, true},
      {"media empty as a report", {"3", "media-empty-report", "true"}, true, true},
      {"media empty bare, among others",
       {"4", "toner-low-warning,media-empty", "true"},
       true,
       true},
      {"stopped", {"5", "paused", "true"}, true, false},
      {"not accepting jobs", {"3", "none", "false"}, true, false},
      {"an error reason", {"4", "cover-open-error", "true"}, true, false},
      {"offline", {"3", "offline-report", "true"}, true, false},
      {"a warning alone", {"4", "toner-low-warning", "true"}, false, false},
      {"a report alone", {"3", "cups-waiting-for-job-completed-report", "true"}, false, false},
      {"media-empty-ish names are not media empty",
       {"3", "media-emptying-report", "true"},
       false,
       false},
  };
  // The names decide, not only the suffixes: media-needed-warning is paper out, toner-low-warning
  // is nothing, and media-emptying-report must not match on its beginning.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortStatus status = judgeQueue(c.queue).status;
    EXPECT_EQ(status.ioError, c.ioError);
    EXPECT_EQ(status.paperOut, c.paperOut);
    // Judging attributes waits for nothing, so no row may report a time-out.
    EXPECT_FALSE(status.timeout);
  }
}

}  // namespace
}  // namespace korbilan
