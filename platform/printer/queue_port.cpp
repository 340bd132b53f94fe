#include "platform/printer/queue_port.h"

#include <cups/cups.h>

#include <utility>

#include "platform/printer/byte_stream.h"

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

std::string_view option(const cups_dest_t* dest, const char* name) {
  const char* value = cupsGetOption(name, dest->num_options, dest->options);
  return value != nullptr ? value : "";
}

// The write in progress is abandoned once the printer time-out passes with no
// progress; the callback's 0 tells the library to give up.
int giveUp(http_t*, void*) { return 0; }

// A connection of its own to the scheduler, given up after timeout.
http_t* connectToScheduler(std::chrono::milliseconds timeout) {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                      static_cast<int>(timeout.count()), nullptr);
}

}  // namespace

QueueVerdict judgeQueue(const QueueState& queue) {
  bool paperOut = false;
  std::string fault;
  std::string_view rest = queue.reasons;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view reason = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::string_view bare = withoutSeverity(reason);
    if (bare == "media-empty" || bare == "media-needed") paperOut = true;
    if (fault.empty() && (endsWith(reason, "-error") || reason == "offline-report"))
      fault = reason == "offline-report" ? "offline" : std::string(reason);
  }
  if (paperOut) return {kPaperOut, "out of paper"};
  if (!fault.empty()) return {kFault, fault};
  if (queue.state == "5") return {kFault, "the queue is stopped"};
  if (queue.accepting == "false") return {kFault, "the queue is not accepting jobs"};
  return {};
}

QueuePrinterPort::QueuePrinterPort(std::string destination, std::string title,
                                   std::string documentName, std::chrono::milliseconds timeout)
    : destination_(std::move(destination)),
      title_(std::move(title)),
      documentName_(std::move(documentName)),
      timeout_(timeout) {
  const auto slash = destination_.find('/');
  queue_ = destination_.substr(0, slash);
  if (slash != std::string::npos) instance_ = destination_.substr(slash + 1);
}

QueuePrinterPort::~QueuePrinterPort() {
  // A job left open is one the listing did not finish: it is not printed.
  if (job_ != 0 && !done_) cupsCancelDestJob(http_, dest_, job_);
  if (info_ != nullptr) cupsFreeDestInfo(info_);
  if (http_ != nullptr) httpClose(http_);
  if (dest_ != nullptr) cupsFreeDests(1, dest_);
}

cups_dest_t* QueuePrinterPort::lookUp() const {
  return cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue_.c_str(),
                          instance_.empty() ? nullptr : instance_.c_str());
}

bool QueuePrinterPort::present() {
  if (!lookedUp_) {
    lookedUp_ = true;
    // No scheduler, or no such queue: no printer.
    dest_ = lookUp();
    if (dest_ == nullptr)
      trouble_ = schedulerReached()
                     ? "no such print queue"
                     : std::string("the print scheduler ") + cupsServer() + " cannot be reached";
  }
  return dest_ != nullptr;
}

// The library answers "not found" for a queue and for a scheduler that is not
// there alike; a connection tells them apart.
bool QueuePrinterPort::schedulerReached() const {
  http_t* probe = connectToScheduler(timeout_);
  if (probe == nullptr) return false;
  httpClose(probe);
  return true;
}

QueueState QueuePrinterPort::stateOf(const cups_dest_t* dest) {
  return {option(dest, "printer-state"), option(dest, "printer-state-reasons"),
          option(dest, "printer-is-accepting-jobs")};
}

PortStatus QueuePrinterPort::refused() {
  trouble_ = std::string("the scheduler refused the job: ") + cupsLastErrorString();
  return failed(kFault);
}

PortStatus QueuePrinterPort::failed(PortStatus status) {
  if (job_ != 0 && !done_) cupsCancelDestJob(http_, dest_, job_);
  done_ = true;
  pending_.clear();
  return status;
}

PortStatus QueuePrinterPort::startJob() {
  const QueueVerdict before = judgeQueue(stateOf(dest_));
  trouble_ = before.trouble;
  if (before.status.ioError) return failed(before.status);
  const auto started = std::chrono::steady_clock::now();
  http_ = connectToScheduler(timeout_);
  if (http_ == nullptr) return stalledSince(started);
  httpSetTimeout(http_, std::chrono::duration<double>(timeout_).count(), giveUp, nullptr);
  info_ = cupsCopyDestInfo(http_, dest_);
  if (info_ == nullptr ||
      cupsCreateDestJob(http_, dest_, info_, &job_, title_.c_str(), 0, nullptr) != IPP_STATUS_OK ||
      cupsStartDestDocument(http_, dest_, info_, job_, documentName_.c_str(), CUPS_FORMAT_TEXT, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE) {
    return refused();
  }
  sending_ = true;
  return {};
}

PortStatus QueuePrinterPort::send(std::uint8_t byte) {
  if (done_) return kFault;
  if (!sending_) {
    if (const PortStatus status = startJob(); status.ioError || status.timeout) return status;
  }
  pending_.push_back(byte);
  if (pending_.size() >= kPrinterChunk) return writeOut();
  return {};
}

PortStatus QueuePrinterPort::writeOut() {
  if (pending_.empty()) return {};
  const auto started = std::chrono::steady_clock::now();
  const http_status_t sent =
      cupsWriteRequestData(http_, reinterpret_cast<const char*>(pending_.data()), pending_.size());
  pending_.clear();
  if (sent == HTTP_STATUS_CONTINUE) return {};
  return stalledSince(started);
}

PortStatus QueuePrinterPort::stalledSince(std::chrono::steady_clock::time_point started) {
  // The library gives up only after the time-out without progress; a quicker
  // failure is the scheduler's refusal.
  if (std::chrono::steady_clock::now() - started >= timeout_) {
    trouble_ = "the print scheduler took nothing for " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()) +
               " seconds";
    return failed(kTimedOut);
  }
  return refused();
}

PortStatus QueuePrinterPort::flush() {
  if (done_) return kFault;
  if (!sending_) return {};  // nothing was printed, so no job was made
  if (const PortStatus status = writeOut(); status.ioError || status.timeout) return status;
  sending_ = false;
  if (cupsFinishDestDocument(http_, dest_, info_) != IPP_STATUS_OK) return refused();
  done_ = true;
  // The job is the scheduler's now; the queue's state after it decides.
  cups_dest_t* after = lookUp();
  if (after == nullptr) {
    trouble_ = "the print queue went away";
    return kFault;
  }
  const QueueVerdict verdict = judgeQueue(stateOf(after));
  cupsFreeDests(1, after);
  trouble_ = verdict.trouble;
  return verdict.status;
}

}  // namespace korbilan
