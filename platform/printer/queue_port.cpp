#include "platform/printer/queue_port.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/printer/byte_stream.h"

namespace korbilan {
namespace {

constexpr std::chrono::milliseconds kFollowInterval{25};

bool startsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// Options that describe the queue rather than ask something of the job.
bool isQueueAttribute(std::string_view name) {
  return startsWith(name, "printer-") || startsWith(name, "marker-") || name == "device-uri";
}

// For a queue that renders text: one listing page (80 columns, 62 lines) on
// one sheet of Letter or A4 within the queue's margins, unless the user
// chose otherwise.
constexpr std::pair<const char*, const char*> kPageFit[] = {
    {"cpi", "11"}, {"lpi", "7"}, {"prettyprint", "false"}};

std::string_view optionOf(const cups_dest_t* dest, const CupsLibrary& cups, const char* name) {
  const char* value = cups.getOption(name, dest->num_options, dest->options);
  return value != nullptr ? value : "";
}

// How often the library asks whether to go on waiting for the scheduler.
constexpr double kAskEvery = 0.25;

// Asked by the library while it waits for the scheduler: 0 gives up, once
// the deadline of the call under way has passed. One call of the library
// may be several requests, so each request's own wait would not bound it.
int giveUpAtDeadline(http_t*, void* deadline) {
  return std::chrono::steady_clock::now() <
                 *static_cast<std::chrono::steady_clock::time_point*>(deadline)
             ? 1
             : 0;
}

}  // namespace

QueuePrinterPort::QueuePrinterPort(std::string destination, std::string title,
                                   std::string documentName, std::string noDefaultWords,
                                   std::chrono::milliseconds timeout)
    : destination_(std::move(destination)),
      title_(std::move(title)),
      documentName_(std::move(documentName)),
      noDefaultWords_(std::move(noDefaultWords)),
      timeout_(timeout) {
  const auto slash = destination_.find('/');
  queue_ = destination_.substr(0, slash);
  if (slash != std::string::npos) instance_ = destination_.substr(slash + 1);
}

QueuePrinterPort::~QueuePrinterPort() {
  // A job left open is one the listing did not finish: it is not printed.
  if (job_ != 0 && !done_) cancelJob();
  if (cups_ == nullptr) return;
  if (info_ != nullptr) cups_->freeDestInfo(info_);
  if (dest_ != nullptr) cups_->freeDests(1, dest_);
  if (http_ != nullptr) cups_->close(http_);
}

std::string QueuePrinterPort::unansweredWords() const {
  return schedulerName() + " did not answer for " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()) +
         " seconds";
}

std::string QueuePrinterPort::schedulerName() const {
  return std::string("the print scheduler ") + cups_->server();
}

bool QueuePrinterPort::timedOutSince(std::chrono::steady_clock::time_point started) const {
  return std::chrono::steady_clock::now() - started >= timeout_;
}

bool QueuePrinterPort::connectionLost() const {
  const int error = http_ != nullptr ? cups_->error(http_) : 0;
  if (error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ECONNREFUSED)
    return true;
  // The library may have tried to reconnect on its own: a new connection
  // that is refused at once says the scheduler is gone.
  http_t* probe = cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC,
                                 cups_->encryption(), 1, 1000, nullptr);
  if (probe == nullptr) return true;
  cups_->close(probe);
  return false;
}

bool QueuePrinterPort::present() {
  if (!lookedUp_) {
    lookedUp_ = true;
    found_ = lookUp();
  }
  return found_;
}

bool QueuePrinterPort::lookUp() {
  std::string why;
  cups_ = cupsLibrary(why);
  if (cups_ == nullptr) {
    trouble_ = why;
    return false;
  }
  const auto started = std::chrono::steady_clock::now();
  http_ = cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC, cups_->encryption(), 1,
                         static_cast<int>(timeout_.count()), nullptr);
  // No scheduler there at all: no printer.
  if (http_ == nullptr) {
    trouble_ = schedulerName() + " cannot be reached";
    if (queue_.empty()) trouble_ = noDefaultWords_ + " (" + trouble_ + ")";
    return false;
  }
  cups_->setTimeout(http_, kAskEvery, giveUpAtDeadline, &deadline_);
  deadline_ = started + timeout_;
  const Asked asked = ask(queue_);
  // The default as lp finds it: LPDEST, PRINTER, lpoptions, the server's.
  if (asked.answered && (asked.found || queue_.empty())) {
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    dest_ = cups_->getNamedDest(http_, queue_.empty() ? nullptr : queue_.c_str(),
                                instance_.empty() ? nullptr : instance_.c_str());
  }
  if (!asked.answered) {
    // It took the connection but does not answer: the printer time-out.
    unanswered_ = true;
    trouble_ = unansweredWords();
    return true;
  }
  if (dest_ == nullptr) {
    if (queue_.empty()) {
      trouble_ = noDefaultWords_;
      return false;
    }
    trouble_ = "no such print queue";
    struct stat status {};
    if (stat(destination_.c_str(), &status) == 0)
      trouble_ +=
          "; to print into the file " + destination_ + ", set KORBILAN_PRINTER=./" + destination_;
    return false;
  }
  if (queue_.empty()) {
    queue_ = dest_->name;
    if (dest_->instance != nullptr) instance_ = dest_->instance;
    destination_ = queue_ + (instance_.empty() ? "" : "/" + instance_);
  }
  info_ = cups_->copyDestInfo(http_, dest_);
  // A queue with a model of its own renders what it gets; "Local Raw
  // Printer" passes the bytes on as they are.
  const char* model =
      cups_->getOption("printer-make-and-model", dest_->num_options, dest_->options);
  ipp_attribute_t* formats =
      info_ != nullptr ? cups_->findDestSupported(http_, dest_, info_, "document-format") : nullptr;
  rendering_ = model != nullptr && std::string_view(model) != "Local Raw Printer" &&
               formats != nullptr && cups_->containsString(formats, "text/plain") != 0;
  return true;
}

QueuePrinterPort::Asked QueuePrinterPort::ask(const std::string& queue) {
  Asked asked;
  ipp_t* request =
      cups_->newRequest(queue.empty() ? IPP_OP_CUPS_GET_DEFAULT : IPP_OP_GET_PRINTER_ATTRIBUTES);
  if (!queue.empty()) {
    char uri[HTTP_MAX_URI];
    cups_->assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                       cups_->port(), "/printers/%s", queue.c_str());
    cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  }
  ipp_t* response = cups_->doRequest(http_, request, "/");  // takes the request
  if (response == nullptr) return asked;
  asked.answered = true;
  asked.found = cups_->statusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (ipp_attribute_t* state = cups_->findAttribute(response, "printer-state", IPP_TAG_ENUM))
    asked.state = std::to_string(cups_->getInteger(state, 0));
  if (ipp_attribute_t* reasons =
          cups_->findAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < cups_->getCount(reasons); ++i) {
      if (i > 0) asked.reasons += ',';
      asked.reasons += cups_->getString(reasons, i, nullptr);
    }
  }
  cups_->deleteMessage(response);
  return asked;
}

PortStatus QueuePrinterPort::failed(PortStatus status, std::string words) {
  trouble_ = std::move(words);
  cancelJob();
  done_ = true;
  pending_.clear();
  return status;
}

void QueuePrinterPort::cancelJob() {
  if (job_ == 0 || cups_ == nullptr) return;
  const int job = std::exchange(job_, 0);
  if (cups_->cancelDestJob(http_, dest_, job) == IPP_STATUS_OK) return;
  // The scheduler went away mid-way: one more try, on a new connection.
  http_t* again =
      cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC, cups_->encryption(), 1,
                     static_cast<int>(timeout_.count()), nullptr);
  if (again != nullptr) {
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    cups_->setTimeout(again, kAskEvery, giveUpAtDeadline, &deadline_);
    const bool cancelled = cups_->cancelDestJob(again, dest_, job) == IPP_STATUS_OK;
    cups_->close(again);
    if (cancelled) return;
  }
  mayStillPrint_ = true;
}

std::string QueuePrinterPort::trouble() const {
  if (!mayStillPrint_) return trouble_;
  return trouble_ + "; the job could not be cancelled, so the listing may still print";
}

PortStatus QueuePrinterPort::refusedSince(std::chrono::steady_clock::time_point started) {
  // The library gives up only after the time-out without an answer; a
  // quicker failure is the scheduler's refusal, or its going away.
  if (timedOutSince(started)) {
    return failed(
        kTimedOut,
        schedulerName() + " took nothing for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()) +
            " seconds");
  }
  if (connectionLost()) return failed(kFault, schedulerName() + " went away during the listing");
  return failed(kFault, std::string("the scheduler refused the job: ") + cups_->lastErrorString());
}

PortStatus QueuePrinterPort::startJob() {
  if (unanswered_) {
    done_ = true;
    return kTimedOut;
  }
  const QueueVerdict before = judgeQueueBeforeJob(
      {optionOf(dest_, *cups_, "printer-state"), optionOf(dest_, *cups_, "printer-state-reasons"),
       optionOf(dest_, *cups_, "printer-is-accepting-jobs")});
  if (before.status.ioError) return failed(before.status, before.trouble);
  reasonsBefore_ = optionOf(dest_, *cups_, "printer-state-reasons");
  // The user's own options for the queue (lpoptions, the instance), as lp sends them.
  int count = 0;
  cups_option_t* options = nullptr;
  for (int i = 0; i < dest_->num_options; ++i) {
    const cups_option_t& option = dest_->options[i];
    if (!isQueueAttribute(option.name))
      count = cups_->addOption(option.name, option.value, count, &options);
  }
  if (rendering_) {
    for (const auto& [name, value] : kPageFit) {
      if (cups_->getOption(name, count, options) == nullptr)
        count = cups_->addOption(name, value, count, &options);
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const bool made =
      info_ != nullptr && cups_->createDestJob(http_, dest_, info_, &job_, title_.c_str(), count,
                                               options) == IPP_STATUS_OK;
  cups_->freeOptions(count, options);
  if (!made || cups_->startDestDocument(http_, dest_, info_, job_, documentName_.c_str(),
                                        rendering_ ? "text/plain;charset=utf-8" : CUPS_FORMAT_TEXT,
                                        0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
    return refusedSince(started);
  }
  sending_ = true;
  return {};
}

PortStatus QueuePrinterPort::send(std::uint8_t byte) {
  if (done_) return unanswered_ ? kTimedOut : kFault;
  if (!sending_) {
    if (const PortStatus status = startJob(); status.ioError || status.timeout) return status;
  }
  if (rendering_) {
    text_.add(byte, pending_);
  } else {
    pending_.push_back(byte);
  }
  if (pending_.size() >= kPrinterChunk) return writeOut();
  return {};
}

PortStatus QueuePrinterPort::writeOut() {
  if (pending_.empty()) return {};
  const auto started = std::chrono::steady_clock::now();
  deadline_ = started + timeout_;
  const http_status_t sent = cups_->writeRequestData(
      http_, reinterpret_cast<const char*>(pending_.data()), pending_.size());
  pending_.clear();
  if (sent == HTTP_STATUS_CONTINUE) return {};
  return refusedSince(started);
}

PortStatus QueuePrinterPort::flush() {
  if (done_) return unanswered_ ? kTimedOut : kFault;
  if (!sending_) return {};  // nothing was printed, so no job was made
  // What a rendering queue still holds back is the line end after the last
  // form feed, which is dropped.
  if (const PortStatus status = writeOut(); status.ioError || status.timeout) return status;
  sending_ = false;
  const auto started = std::chrono::steady_clock::now();
  deadline_ = started + timeout_;
  if (cups_->finishDestDocument(http_, dest_, info_) != IPP_STATUS_OK) return refusedSince(started);
  return followJob();
}

// The job and, while it is the queue's, the printer's reasons, for up to the
// time-out: a job that completes, waits its turn or is held is the
// scheduler's from then on; an -error reason fails it.
PortStatus QueuePrinterPort::followJob() {
  const auto started = std::chrono::steady_clock::now();
  deadline_ = started + timeout_;
  for (;;) {
    cups_job_t* jobs = nullptr;
    const int count = cups_->getJobs(http_, &jobs, queue_.c_str(), 1, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    bool seen = false;
    for (int i = 0; i < count; ++i) {
      if (jobs[i].id == job_) {
        state = jobs[i].state;
        seen = true;
      }
    }
    if (jobs != nullptr) cups_->freeJobs(count, jobs);
    if (!seen && connectionLost())
      return failed(kFault, schedulerName() + " went away during the listing");
    if (state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_HELD) {
      done_ = true;
      return {};
    }
    const Asked now = ask(queue_);
    if (!now.answered && connectionLost())
      return failed(kFault, schedulerName() + " went away during the listing");
    if (!now.answered && timedOutSince(started)) return failed(kTimedOut, unansweredWords());
    const std::string& reasons = now.reasons;
    const std::string& printerState = now.state;
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
      const QueueVerdict verdict = judgeReasons(newReasons(reasons, reasonsBefore_));
      job_ = 0;  // nothing left to cancel
      return failed(verdict.status.ioError ? verdict.status : kFault,
                    verdict.status.ioError ? verdict.trouble : "the scheduler gave the job up");
    }
    // A reason the queue listed before the job, while it was working, is
    // yesterday's; a new one, or any once the queue has stopped, is this job's.
    if (const QueueVerdict verdict =
            judgeReasons(printerState == "5" ? reasons : newReasons(reasons, reasonsBefore_));
        verdict.status.ioError)
      return failed(verdict.status, verdict.trouble);
    // Waiting behind another job: what a spooler is for.
    if (state == IPP_JSTATE_PENDING && printerState == "4") {
      done_ = true;
      return {};
    }
    if (timedOutSince(started)) {
      if (saysUnreachable(reasons)) return failed(kTimedOut, "the printer cannot be reached");
      done_ = true;
      return {};
    }
    std::this_thread::sleep_for(kFollowInterval);
  }
}

}  // namespace korbilan
