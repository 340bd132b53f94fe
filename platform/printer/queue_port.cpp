// SPDX-License-Identifier: MIT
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
// What a failure's words and the queue's look-up after it may take at most.
constexpr std::chrono::seconds kLookAgain{1};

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
  return status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
         status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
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

// The state first: while the job is followed, only it is asked for.
const char* const kQueueAttributes[] = {
    "printer-state", "printer-state-reasons",     "printer-make-and-model",   "printer-type",
    "member-names",  "printer-is-accepting-jobs", "document-format-supported"};
constexpr int kStateAttributes = 2;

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
  if (dest_ != nullptr) cups_->freeDests(1, dest_);
  if (classDest_ != nullptr) cups_->freeDests(1, classDest_);
  if (http_ != nullptr) cups_->close(http_);
}

std::string QueuePrinterPort::name() const {
  if (class_.empty()) return destination_;
  return queue_ + " (a member of class " + class_ + ")";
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

http_t* QueuePrinterPort::connectAgain(std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  if (left.count() <= 0) return nullptr;
  return cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC, cups_->encryption(), 1,
                        static_cast<int>(left.count()), nullptr);
}

// The queue asked after a failure, on a new connection, as the port's own
// may be the one that failed.
QueuePrinterPort::Asked QueuePrinterPort::askAgain() {
  const auto end = std::chrono::steady_clock::now() + kLookAgain;
  http_t* again = connectAgain(end);
  if (again == nullptr) return {};
  // Its own bound, which the port's deadline then takes back.
  const Wait kept = wait_;
  wait_ = {end, false};
  cups_->setTimeout(again, kAskEvery, giveUpAtDeadline<Wait>, &wait_);
  const Asked now = ask(queue_, again, false);
  wait_ = kept;
  cups_->close(again);
  return now;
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
  kind_ = kindOf(asked, asked.takesText, 0);
  if (kind_ == Kind::Mixed && !chooseMember(asked)) {
    if (!wait_.gaveUp) return true;  // said at the first byte
    unanswered_ = true;
    trouble_ = unansweredWords();
  }
  return true;
}

// Each member prints what it gets as it does when printed to directly, so
// a class of both kinds cannot be handed one form for all: the job goes to
// one member, in that member's form, and the words name it.
bool QueuePrinterPort::chooseMember(const Asked& queue) {
  std::vector<std::string> names;
  std::vector<Asked> members;
  std::vector<ClassMember> states;
  for (const std::string& name : queue.members) {
    Asked member = ask(name);
    if (wait_.gaveUp) return false;
    // One that cannot be asked, or a class of both kinds itself, is not chosen.
    if (!member.answered || !member.found || memberKind(member, 0) == Kind::Mixed) continue;
    states.push_back({member.state != "5", member.accepting, member.state == "3"});
    names.push_back(name);
    members.push_back(std::move(member));
  }
  const std::optional<std::size_t> chosen = korbilan::chooseMember(states);
  if (!chosen) {
    trouble_ = "the class has no member that korbilan can print to";
    noMember_ = true;
    kind_ = Kind::Raw;
    return false;
  }
  const Asked& member = members[*chosen];
  const std::string& name = names[*chosen];
  cups_dest_t* memberDest = cups_->getNamedDest(http_, name.c_str(), nullptr);
  if (wait_.gaveUp || memberDest == nullptr) {
    if (memberDest != nullptr) cups_->freeDests(1, memberDest);
    trouble_ = "the class member " + quotedOutsideText(name) + " went away";
    noMember_ = !wait_.gaveUp;
    kind_ = Kind::Raw;
    return false;
  }
  answered();
  classDest_ = std::exchange(dest_, memberDest);
  class_ = std::exchange(queue_, name);
  kind_ = memberKind(member, 0);
  if ((member.type & CUPS_PRINTER_CLASS) == 0 && !member.takesText) kind_ = Kind::Raw;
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
    const Kind kind = asked.answered && asked.found ? memberKind(asked, depth) : Kind::Rendering;
    raw = raw || kind == Kind::Raw;
    rendering = rendering || kind == Kind::Rendering;
    if (kind == Kind::Mixed) raw = rendering = true;
  }
  if (raw && rendering) return Kind::Mixed;
  return raw ? Kind::Raw : Kind::Rendering;
}

QueuePrinterPort::Kind QueuePrinterPort::memberKind(const Asked& member, int depth) {
  if ((member.type & CUPS_PRINTER_CLASS) != 0)
    return depth == 0 ? kindOf(member, true, depth + 1) : Kind::Rendering;
  return member.model == kRawModel ? Kind::Raw : Kind::Rendering;
}

QueuePrinterPort::Asked QueuePrinterPort::ask(const std::string& queue, http_t* http,
                                              bool stateOnly) {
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
                    stateOnly ? kStateAttributes : static_cast<int>(std::size(kQueueAttributes)),
                    nullptr, kQueueAttributes);
  ipp_t* response = cups_->doRequest(http, request, "/");  // takes the request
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
  if (ipp_attribute_t* formats =
          cups_->findAttribute(response, "document-format-supported", IPP_TAG_MIMETYPE)) {
    for (int i = 0; i < cups_->getCount(formats); ++i) {
      const char* format = cups_->getString(formats, i, nullptr);
      asked.takesText = asked.takesText || (format != nullptr && startsWith(format, "text/plain"));
    }
  }
  if (ipp_attribute_t* accepting =
          cups_->findAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    asked.accepting = cups_->getBoolean(accepting, 0) != 0;
  if (ipp_attribute_t* members = cups_->findAttribute(response, "member-names", IPP_TAG_NAME)) {
    for (int i = 0; i < cups_->getCount(members); ++i) {
      if (const char* name = cups_->getString(members, i, nullptr))
        asked.members.emplace_back(name);
    }
  }
  cups_->deleteMessage(response);
  return asked;
}

// A request about one job, named by its URI on this scheduler.
ipp_t* QueuePrinterPort::jobRequest(ipp_op_t operation, int job) {
  ipp_t* request = cups_->newRequest(operation);
  char uri[HTTP_MAX_URI];
  cups_->assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                     cups_->port(), "/jobs/%d", job);
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  return request;
}

// The job's state alone, or nothing when the scheduler did not say.
std::optional<ipp_jstate_t> QueuePrinterPort::jobState() {
  ipp_t* request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, job_);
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
  if (!silent_ && cancelOn(http_, job)) return;
  http_t* again = connectAgain(end);
  if (again != nullptr) {
    wait_ = {end, false};
    cups_->setTimeout(again, kAskEvery, giveUpAtDeadline<Wait>, &wait_);
    const bool cancelled = cancelOn(again, job);
    cups_->close(again);
    if (cancelled) return;
  }
  mayStillPrint_ = true;
}

// The request is sent whole at once: the library's own way sends its head
// and waits for the scheduler to ask for the rest, which a frozen scheduler
// never does, so that once it runs again it finds no cancel and prints.
bool QueuePrinterPort::cancelOn(http_t* http, int job) {
  ipp_t* request = jobRequest(IPP_OP_CANCEL_JOB, job);
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   cups_->user());
  cups_->clearFields(http);
  cups_->setField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  cups_->setLength(http, cups_->length(request));
  bool sent = cups_->post(http, "/jobs/") == 0;
  while (sent) {
    const ipp_state_t state = cups_->write(http, request);
    if (state == IPP_STATE_DATA) break;
    sent = state != IPP_STATE_ERROR;
  }
  cups_->deleteMessage(request);
  if (!sent || cups_->flushWrite(http) < 0) return false;
  ipp_t* response = cups_->getResponse(http, "/jobs/");
  const bool cancelled = response != nullptr && !wait_.gaveUp &&
                         cups_->statusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (response != nullptr) cups_->deleteMessage(response);
  return cancelled;
}

std::string QueuePrinterPort::trouble() const {
  if (!mayStillPrint_) return trouble_;
  // First, as what the user must know before anything else.
  return "the listing may still print; do not print it again before it has come out or the "
         "queue shows it gone; " +
         trouble_;
}

// Why a request about the job came to nothing.
PortStatus QueuePrinterPort::refused() {
  if (wait_.gaveUp) {
    silent_ = true;
    return failed(kTimedOut, unansweredWords());
  }
  if (asksForPassword(cups_->lastError())) {
    return failed(kFault,
                  "the print queue asks for a password, which korbilan does not ask for; choose a "
                  "queue that needs none, or print on the machine itself through the scheduler's "
                  "local socket (CUPS_SERVER unset)");
  }
  const std::string words = libraryWords(cups_->lastErrorString());
  return failed(kFault, lostOr("the scheduler refused the job: " + words));
}

// The words for a request that failed on a scheduler that answered: a
// queue deleted meanwhile (asked first: its connection's end is the
// deletion's too), a scheduler gone, one that closed the connection, or
// otherwise.
std::string QueuePrinterPort::lostOr(std::string words) {
  const Asked now = askAgain();
  // A queue that has gone prints nothing, and its job needs no cancelling.
  if (now.answered && !now.found) {
    deleted_ = true;
    return "the print queue " + quotedOutsideText(queue_) +
           " was deleted during the listing; nothing will print";
  }
  if (!now.answered)
    return connectionLost() ? schedulerName() + " went away during the listing" : words;
  // It answers a new connection, so it is there, whatever became of the port's own.
  const int error = cups_->error(http_);
  if (error == EPIPE || error == ECONNRESET)
    return schedulerName() + " closed the connection during the listing";
  return words;
}

PortStatus QueuePrinterPort::startJob() {
  if (unanswered_) {
    done_ = true;
    return kTimedOut;
  }
  if (noMember_) return failed(kFault, trouble_);
  step_ = "the listing was sent";
  const QueueVerdict before = judgeQueueBeforeJob(
      {optionOf(dest_, *cups_, "printer-state"), optionOf(dest_, *cups_, "printer-state-reasons"),
       optionOf(dest_, *cups_, "printer-is-accepting-jobs")});
  if (before.status.ioError) return failed(before.status, before.trouble);
  reasonsBefore_ = optionOf(dest_, *cups_, "printer-state-reasons");
  // The user's own options for the queue (lpoptions, the instance), as lp
  // sends them: for a class's member, those for the class.
  int count = 0;
  cups_option_t* options = nullptr;
  const cups_dest_t* named = classDest_ != nullptr ? classDest_ : dest_;
  for (int i = 0; i < named->num_options; ++i) {
    const cups_option_t& option = named->options[i];
    if (!isQueueAttribute(option.name))
      count = cups_->addOption(option.name, option.value, count, &options);
  }
  if (kind_ == Kind::Rendering) {
    for (const auto& [name, value] : kPageFit) {
      if (cups_->getOption(name, count, options) == nullptr)
        count = cups_->addOption(name, value, count, &options);
    }
  }
  job_ = createJob(count, options);
  cups_->freeOptions(count, options);
  if (job_ == 0) return refused();
  answered();
  const char* format = kind_ == Kind::Rendering ? "text/plain;charset=utf-8" : CUPS_FORMAT_TEXT;
  if (cups_->startDocument(http_, queue_.c_str(), job_, documentName_.c_str(), format, 1) !=
      HTTP_STATUS_CONTINUE)
    return refused();
  sending_ = true;
  return {};
}

// The job, asked for in one request: the library's own way would ask for
// the destination and its every attribute again first, two more answers to
// wait for. The job's number, or 0.
int QueuePrinterPort::createJob(int count, cups_option_t* options) {
  ipp_t* request = cups_->newRequest(IPP_OP_CREATE_JOB);
  char uri[HTTP_MAX_URI];
  cups_->assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                     cups_->port(), "/printers/%s", queue_.c_str());
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   cups_->user());
  cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title_.c_str());
  cups_->encodeOptions(request, count, options, IPP_TAG_OPERATION);
  cups_->encodeOptions(request, count, options, IPP_TAG_JOB);
  // At the queue's own resource: the one its policy, a password included, is for.
  const std::string resource = "/printers/" + queue_;
  ipp_t* response = cups_->doRequest(http_, request, resource.c_str());
  int job = 0;
  if (response != nullptr && !wait_.gaveUp &&
      cups_->statusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (ipp_attribute_t* id = cups_->findAttribute(response, "job-id", IPP_TAG_INTEGER))
      job = cups_->getInteger(id, 0);
  }
  if (response != nullptr) cups_->deleteMessage(response);
  return job;
}

PortStatus QueuePrinterPort::send(std::uint8_t byte) { return take(byte, false); }

PortStatus QueuePrinterPort::sendLayout(std::uint8_t byte) { return take(byte, true); }

PortStatus QueuePrinterPort::take(std::uint8_t byte, bool layout) {
  if (done_) return unanswered_ ? kTimedOut : kFault;
  if (!sending_) {
    if (const PortStatus status = startJob(); status.ioError || status.timeout) return status;
  }
  if (kind_ != Kind::Rendering) {
    pending_.push_back(byte);
  } else if (layout) {
    text_.addLayout(byte, pending_);
  } else {
    text_.add(byte, pending_);
  }
  if (pending_.size() >= kPrinterChunk) return writeOut();
  return {};
}

PortStatus QueuePrinterPort::writeOut() {
  if (pending_.empty()) return {};
  const http_status_t sent = cups_->writeRequestData(
      http_, reinterpret_cast<const char*>(pending_.data()), pending_.size());
  pending_.clear();
  // Bytes taken into the connection's buffers are no answer of the
  // scheduler's: the deadline still runs from its last one.
  if (sent != HTTP_STATUS_CONTINUE || wait_.gaveUp) return refused();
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
  if (cups_->finishDocument(http_, queue_.c_str()) != IPP_STATUS_OK || wait_.gaveUp)
    return refused();
  answered();
  return watchJob();
}

// The job, and while it is not yet the scheduler's its queue's reasons,
// until it is the scheduler's or the printer's (judgeFollowedJob) or fails,
// asked at ever longer waits (nextFollowWait): a job the printer has not
// taken when the moment is over is the scheduler's from then on.
PortStatus QueuePrinterPort::watchJob() {
  step_ = "the job was watched";
  const auto until = std::chrono::steady_clock::now() + kWatch;
  std::optional<std::chrono::milliseconds> pause;
  for (;;) {
    const std::optional<ipp_jstate_t> state = jobState();
    if (wait_.gaveUp) return refused();
    if (!state) {
      if (std::string words = lostOr({}); !words.empty()) return failed(kFault, std::move(words));
    }
    const int job = state ? static_cast<int>(*state) : 0;
    Asked now;
    if (job != IPP_JSTATE_COMPLETED && job != IPP_JSTATE_HELD) {
      now = ask(queue_, http_, true);
      if (wait_.gaveUp) return refused();
      if (!now.answered && connectionLost())
        return failed(kFault, schedulerName() + " went away during the listing");
    }
    const JobVerdict verdict = judgeFollowedJob(job, {now.state, now.reasons, {}}, reasonsBefore_);
    if (verdict.news == JobNews::Failed) {
      // A job canceled or aborted is nothing left to cancel.
      if (job == IPP_JSTATE_CANCELED || job == IPP_JSTATE_ABORTED) job_ = 0;
      // The words may be the scheduler's reason.
      return failed(verdict.verdict.status, quotedOutsideText(verdict.verdict.trouble));
    }
    const auto left = until - std::chrono::steady_clock::now();
    if (verdict.news == JobNews::Theirs || left <= std::chrono::steady_clock::duration::zero()) {
      done_ = true;
      return {};
    }
    pause = nextFollowWait(pause);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(*pause, left));
  }
}

}  // namespace korbilan
