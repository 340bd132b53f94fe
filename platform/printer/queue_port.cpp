#include "platform/printer/queue_port.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/printer/byte_stream.h"
#include "services/outside_text.h"

namespace korbilan {
namespace {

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
constexpr double kAskEvery = 0.1;
constexpr std::chrono::milliseconds kAskEveryMs{100};
// After the end of the document is confirmed, the job is watched this long
// at most; after a failure, one try to cancel the job takes this long at most.
constexpr std::chrono::seconds kWatch{2};
constexpr std::chrono::seconds kCancel{2};

constexpr std::chrono::milliseconds kFollowInterval{25};

// Asked by the library while it waits for the scheduler (W: the port's
// Wait), every kAskEvery: 0 gives up, at the last time it is asked before
// the deadline, so that no wait outlasts it. One call of the library may be several
// requests, so each request's own wait would not bound it.
template <typename W>
int giveUpAtDeadline(http_t*, void* context) {
  auto* wait = static_cast<W*>(context);
  if (std::chrono::steady_clock::now() + kAskEveryMs < wait->deadline) return 1;
  wait->gaveUp = true;
  return 0;
}

// The library would ask on the terminal, over the screen, with no bound.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

bool asksForPassword(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
         status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

// The library's words as part of a line: quoted, and without the full stop
// that the line's own punctuation would double.
std::string libraryWords(const char* text) {
  std::string_view words = text != nullptr ? text : "";
  while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.remove_suffix(1);
  return quotedOutsideText(words);
}

// The default destination lpoptions names (the user's file over the
// system's), or nothing.
std::string lpoptionsDefault() {
  std::string found;
  const char* home = std::getenv("HOME");
  const char* root = std::getenv("CUPS_SERVERROOT");
  const std::string files[] = {std::string(root != nullptr ? root : "/etc/cups") + "/lpoptions",
                               home != nullptr ? std::string(home) + "/.cups/lpoptions" : ""};
  for (const std::string& file : files) {
    if (file.empty()) continue;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string keyword, name;
      if (words >> keyword >> name && (keyword == "Default" || keyword == "default")) found = name;
    }
  }
  return found;
}

const char* const kQueueAttributes[] = {"printer-state", "printer-state-reasons",
                                        "printer-make-and-model", "printer-type", "member-names"};

constexpr const char* kRawModel = "Local Raw Printer";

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

std::string QueuePrinterPort::schedulerName() const {
  const std::string server = cups_->server();
  // A local socket is named by its path; a scheduler over the network by
  // its address and port.
  if (!server.empty() && server[0] == '/') return "the print scheduler " + server;
  return "the print scheduler " + server + ":" + std::to_string(cups_->port());
}

std::string QueuePrinterPort::unansweredWords() const {
  return schedulerName() + " did not answer for " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()) +
         " seconds while " + step_;
}

std::string QueuePrinterPort::missingWords() const {
  const auto named = [](const char* where, const std::string& queue) {
    return std::string(where) + " names the print queue " + quotedOutsideText(queue) +
           ", which does not exist";
  };
  if (!queue_.empty()) {
    std::string words = named("KORBILAN_PRINTER", destination_);
    struct stat status {};
    if (stat(destination_.c_str(), &status) == 0)
      words += "; to print into the file " + quotedOutsideText(destination_) +
               ", set KORBILAN_PRINTER=./" + quotedOutsideText(destination_);
    return words;
  }
  // Where lp would have found the default, in the order it looks.
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0' &&
        !(std::string_view(variable) == "PRINTER" && std::string_view(value) == "lp"))
      return named(variable, value);
  }
  if (const std::string chosen = lpoptionsDefault(); !chosen.empty())
    return named("lpoptions", chosen);
  return noDefaultWords_;
}

void QueuePrinterPort::waitFrom(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::duration bound) {
  wait_.deadline = start + bound;
  wait_.gaveUp = false;
}

// The scheduler answered: the deadline runs from now.
void QueuePrinterPort::answered() { waitFrom(std::chrono::steady_clock::now(), timeout_); }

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

// Asked after a failure: a queue that has gone prints nothing, and its job
// needs no cancelling.
bool QueuePrinterPort::queueDeleted() {
  const Asked now = ask(queue_);
  deleted_ = now.answered && !now.found;
  return deleted_;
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
  cups_->setPasswordCallback(noPassword, nullptr);
  step_ = "the queue was looked up";
  answered();  // the deadline runs from the start
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      wait_.deadline - std::chrono::steady_clock::now());
  http_ = cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC, cups_->encryption(), 1,
                         static_cast<int>(left.count()), nullptr);
  // No scheduler there at all: no printer.
  if (http_ == nullptr) {
    trouble_ = schedulerName() + " cannot be reached";
    if (queue_.empty()) trouble_ = noDefaultWords_ + " (" + trouble_ + ")";
    return false;
  }
  cups_->setTimeout(http_, kAskEvery, giveUpAtDeadline<Wait>, &wait_);
  Asked asked = ask(queue_);
  // The default as lp finds it: LPDEST, PRINTER, lpoptions, the server's.
  if (asked.answered && (asked.found || queue_.empty())) {
    dest_ = cups_->getNamedDest(http_, queue_.empty() ? nullptr : queue_.c_str(),
                                instance_.empty() ? nullptr : instance_.c_str());
    if (!wait_.gaveUp) answered();
  }
  if (!asked.answered || wait_.gaveUp) {
    // It took the connection but does not answer: the printer time-out.
    unanswered_ = true;
    trouble_ = unansweredWords();
    return true;
  }
  if (dest_ == nullptr) {
    trouble_ = missingWords();
    return false;
  }
  if (queue_.empty()) {
    queue_ = dest_->name;
    if (dest_->instance != nullptr) instance_ = dest_->instance;
    destination_ = queue_ + (instance_.empty() ? "" : "/" + instance_);
    asked = ask(queue_);
  }
  info_ = cups_->copyDestInfo(http_, dest_);
  ipp_attribute_t* formats =
      info_ != nullptr ? cups_->findDestSupported(http_, dest_, info_, "document-format") : nullptr;
  kind_ = kindOf(asked, formats != nullptr && cups_->containsString(formats, "text/plain") != 0, 0);
  return true;
}

// A queue with a model of its own renders what it gets; "Local Raw Printer"
// passes the bytes on as they are. A class is what its members are: the
// members of a member that is itself a class are asked too, one level down;
// one that cannot be asked in time counts as rendering.
QueuePrinterPort::Kind QueuePrinterPort::kindOf(const Asked& queue, bool textSupported, int depth) {
  if ((queue.type & CUPS_PRINTER_CLASS) == 0) {
    return queue.model != kRawModel && !queue.model.empty() && textSupported ? Kind::Rendering
                                                                             : Kind::Raw;
  }
  bool raw = false;
  bool rendering = false;
  for (const std::string& member : queue.members) {
    const Asked asked = wait_.gaveUp ? Asked{} : ask(member);
    Kind kind = Kind::Rendering;
    if (asked.answered && asked.found) {
      if ((asked.type & CUPS_PRINTER_CLASS) != 0)
        kind = depth == 0 ? kindOf(asked, true, depth + 1) : Kind::Rendering;
      else
        kind = asked.model == kRawModel ? Kind::Raw : Kind::Rendering;
    }
    raw = raw || kind == Kind::Raw;
    rendering = rendering || kind == Kind::Rendering;
    if (kind == Kind::Mixed) raw = rendering = true;
  }
  if (raw && rendering) return Kind::Mixed;
  return raw ? Kind::Raw : Kind::Rendering;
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
  // Only what is read here.
  cups_->addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                    static_cast<int>(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
  ipp_t* response = cups_->doRequest(http_, request, "/");  // takes the request
  if (response == nullptr || wait_.gaveUp) {
    if (response != nullptr) cups_->deleteMessage(response);
    return asked;
  }
  answered();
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
  if (ipp_attribute_t* model =
          cups_->findAttribute(response, "printer-make-and-model", IPP_TAG_TEXT)) {
    if (const char* text = cups_->getString(model, 0, nullptr)) asked.model = text;
  }
  if (ipp_attribute_t* type = cups_->findAttribute(response, "printer-type", IPP_TAG_ENUM))
    asked.type = cups_->getInteger(type, 0);
  if (ipp_attribute_t* members = cups_->findAttribute(response, "member-names", IPP_TAG_NAME)) {
    for (int i = 0; i < cups_->getCount(members); ++i) {
      if (const char* name = cups_->getString(members, i, nullptr))
        asked.members.emplace_back(name);
    }
  }
  cups_->deleteMessage(response);
  return asked;
}

// The job's state alone, or nothing when the scheduler did not say.
std::optional<ipp_jstate_t> QueuePrinterPort::jobState() {
  ipp_t* request = cups_->newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  cups_->assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                     cups_->port(), "/jobs/%d", job_);
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                   "job-state");
  ipp_t* response = cups_->doRequest(http_, request, "/");
  if (response == nullptr || wait_.gaveUp) {
    if (response != nullptr) cups_->deleteMessage(response);
    return std::nullopt;
  }
  answered();
  std::optional<ipp_jstate_t> state;
  if (ipp_attribute_t* found = cups_->findAttribute(response, "job-state", IPP_TAG_ENUM))
    state = static_cast<ipp_jstate_t>(cups_->getInteger(found, 0));
  cups_->deleteMessage(response);
  return state;
}

PortStatus QueuePrinterPort::failed(PortStatus status, std::string words) {
  trouble_ = std::move(words);
  cancelJob();
  done_ = true;
  pending_.clear();
  return status;
}

// One try to cancel the job, bounded on its own: on the port's connection
// while the scheduler still answers, else on a new one.
void QueuePrinterPort::cancelJob() {
  if (job_ == 0 || cups_ == nullptr) return;
  const int job = std::exchange(job_, 0);
  if (deleted_) return;  // nothing left that could print
  // Within its own bound, and never past the bound of the failure it
  // follows: the scheduler's last answer, the time-out and this.
  auto end = std::chrono::steady_clock::now() + kCancel;
  if (silent_) end = std::min(end, wait_.deadline + kCancel);
  wait_ = {end, false};
  if (!silent_ && cups_->cancelDestJob(http_, dest_, job) == IPP_STATUS_OK) return;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  http_t* again = left.count() > 0 ? cups_->connect(cups_->server(), cups_->port(), nullptr,
                                                    AF_UNSPEC, cups_->encryption(), 1,
                                                    static_cast<int>(left.count()), nullptr)
                                   : nullptr;
  if (again != nullptr) {
    Wait cancelWait{end, false};
    cups_->setTimeout(again, kAskEvery, giveUpAtDeadline<Wait>, &cancelWait);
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

// Why a request about the job came to nothing.
PortStatus QueuePrinterPort::refused() {
  if (wait_.gaveUp) {
    silent_ = true;
    return failed(kTimedOut, unansweredWords());
  }
  if (asksForPassword(cups_->lastError())) {
    return failed(kFault,
                  "the print queue asks for a password, which korbilan does not ask for; print the "
                  "listing with lp, or choose a queue that needs none");
  }
  const std::string words = libraryWords(cups_->lastErrorString());
  if (connectionLost()) return failed(kFault, schedulerName() + " went away during the listing");
  if (queueDeleted()) {
    return failed(kFault, "the print queue " + quotedOutsideText(queue_) +
                              " was deleted during the listing; nothing will print");
  }
  return failed(kFault, "the scheduler refused the job: " + words);
}

PortStatus QueuePrinterPort::startJob() {
  if (unanswered_) {
    done_ = true;
    return kTimedOut;
  }
  step_ = "the listing was sent";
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
  if (kind_ == Kind::Rendering) {
    for (const auto& [name, value] : kPageFit) {
      if (cups_->getOption(name, count, options) == nullptr)
        count = cups_->addOption(name, value, count, &options);
    }
  }
  const bool made =
      info_ != nullptr && cups_->createDestJob(http_, dest_, info_, &job_, title_.c_str(), count,
                                               options) == IPP_STATUS_OK;
  cups_->freeOptions(count, options);
  if (!made) return refused();
  answered();
  const char* format = kind_ == Kind::Rendering ? "text/plain;charset=utf-8"
                       : kind_ == Kind::Mixed   ? "application/octet-stream"
                                                : CUPS_FORMAT_TEXT;
  if (cups_->startDestDocument(http_, dest_, info_, job_, documentName_.c_str(), format, 0, nullptr,
                               1) != HTTP_STATUS_CONTINUE)
    return refused();
  sending_ = true;
  return {};
}

PortStatus QueuePrinterPort::send(std::uint8_t byte) {
  if (done_) return unanswered_ ? kTimedOut : kFault;
  if (!sending_) {
    if (const PortStatus status = startJob(); status.ioError || status.timeout) return status;
  }
  if (kind_ == Kind::Rendering) {
    text_.add(byte, pending_);
  } else {
    pending_.push_back(byte);
  }
  if (pending_.size() >= kPrinterChunk) return writeOut();
  return {};
}

PortStatus QueuePrinterPort::writeOut() {
  if (pending_.empty()) return {};
  const http_status_t sent = cups_->writeRequestData(
      http_, reinterpret_cast<const char*>(pending_.data()), pending_.size());
  pending_.clear();
  if (sent != HTTP_STATUS_CONTINUE || wait_.gaveUp) return refused();
  answered();  // it took the bytes
  return {};
}

PortStatus QueuePrinterPort::flush() {
  if (done_) return unanswered_ ? kTimedOut : kFault;
  if (!sending_) return {};  // nothing was printed, so no job was made
  // What a rendering queue still holds back is the line end after the last
  // form feed, which is dropped.
  if (const PortStatus status = writeOut(); status.ioError || status.timeout) return status;
  sending_ = false;
  step_ = "the end of the listing was sent";
  // Confirmed only by the scheduler's answer: one given up is a failure.
  if (cups_->finishDestDocument(http_, dest_, info_) != IPP_STATUS_OK || wait_.gaveUp)
    return refused();
  answered();
  return watchJob();
}

// The job and, while it is the queue's, the printer's reasons, for a moment:
// a job that completes, waits its turn or is held is the scheduler's from
// then on, and so is one the printer has not finished when the moment is
// over; an -error reason that appears meanwhile fails it.
PortStatus QueuePrinterPort::watchJob() {
  step_ = "the job was watched";
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (;;) {
    const std::optional<ipp_jstate_t> state = jobState();
    if (wait_.gaveUp) return refused();
    if (!state) {
      if (connectionLost())
        return failed(kFault, schedulerName() + " went away during the listing");
      if (queueDeleted()) {
        return failed(kFault, "the print queue " + quotedOutsideText(queue_) +
                                  " was deleted during the listing; nothing will print");
      }
    }
    if (state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_HELD) {
      done_ = true;
      return {};
    }
    const Asked now = ask(queue_);
    if (wait_.gaveUp) return refused();
    if (!now.answered && connectionLost())
      return failed(kFault, schedulerName() + " went away during the listing");
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
      const QueueVerdict verdict = judgeReasons(newReasons(now.reasons, reasonsBefore_));
      job_ = 0;  // nothing left to cancel
      return failed(verdict.status.ioError ? verdict.status : kFault,
                    verdict.status.ioError ? quotedOutsideText(verdict.trouble)
                                           : "the scheduler gave the job up");
    }
    // A reason the queue listed before the job, while it was working, is
    // yesterday's; a new one, or any once the queue has stopped, is this job's.
    if (const QueueVerdict verdict =
            judgeReasons(now.state == "5" ? now.reasons : newReasons(now.reasons, reasonsBefore_));
        verdict.status.ioError)
      return failed(verdict.status, quotedOutsideText(verdict.trouble));
    // Waiting behind another job: what a spooler is for.
    if (state == IPP_JSTATE_PENDING && now.state == "4") {
      done_ = true;
      return {};
    }
    if (std::chrono::steady_clock::now() >= until) {
      done_ = true;
      return {};
    }
    std::this_thread::sleep_for(kFollowInterval);
  }
}

}  // namespace korbilan
