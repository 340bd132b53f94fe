// SPDX-License-Identifier: MIT
// A print queue of the system's scheduler as the printer port. The print
// library is loaded, the scheduler asked and the queue looked up (the
// default queue included) only when the listing starts, each over a
// connection of the port's own that gives up after the printer time-out.
// The listing becomes one job, created at the first byte, streamed as it is
// printed and closed by the flush after the final form feed; the job is then
// watched for a moment, as long as it can still tell something. A queue that
// renders text gets the listing as UTF-8 text (queue_text.h) with layout
// options that fit a page on a sheet; a raw queue gets the bytes as they
// are; a class of one kind is judged by its members, and a class of both
// kinds has the job go to one member, chosen here, in that member's form.
// The user's own options for the queue go with the job. One deadline bounds
// every wait: the run gives up the time-out after the scheduler last
// answered, whatever the step. A job the run reports as failed is
// cancelled, on a new connection when the port's own has failed. No
// password is ever asked for. The destination's name is only ever handed to
// the scheduler as a name.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer/cups_library.h"
#include "platform/printer/queue_reasons.h"
#include "platform/printer/queue_text.h"
#include "services/printer.h"

namespace korbilan {

class QueuePrinterPort final : public PrinterPort {
 public:
  // destination: "queue" or "queue/instance", or empty for the scheduler's
  // default queue; noDefaultWords say why there is no printer when there is
  // no default queue either. title and documentName name the job and its one
  // document.
  QueuePrinterPort(std::string destination, std::string title, std::string documentName,
                   std::string noDefaultWords = {},
                   std::chrono::milliseconds timeout = kPrinterTimeout);
  ~QueuePrinterPort() override;

  bool present() override;
  PortStatus send(std::uint8_t byte) override;
  bool showsGlyphs() const override { return kind_ == Kind::Rendering; }
  PortStatus sendLayout(std::uint8_t byte) override;
  PortStatus flush() override;
  std::string trouble() const override;
  // For a member of a class: "member (a member of class name)".
  std::string name() const override;

 private:
  // What the job's bytes are, by what the queue does with them.
  enum class Kind {
    Raw,        // passed on as they are
    Rendering,  // rendered as text
    Mixed,      // a class of both: the job goes to one member
  };
  // The one deadline, as the library's wait asks it.
  struct Wait {
    std::chrono::steady_clock::time_point deadline{};
    bool gaveUp = false;  // a call was given up at the deadline
  };
  struct Asked {
    bool answered = false;             // the scheduler answered in time
    bool found = false;                // and knows the queue
    std::string state;                 // printer-state, as its number
    std::string reasons;               // printer-state-reasons, comma-separated
    std::string model;                 // printer-make-and-model
    int type = 0;                      // printer-type, its bits
    bool accepting = false;            // printer-is-accepting-jobs
    bool takesText = false;            // document-format-supported has text/plain
    std::vector<std::string> members;  // member-names, of a class
  };

  bool lookUp();
  // The queue's attributes, or for an empty name whether there is a default
  // queue, asked over the port's own connection in one request: the
  // library's look-ups may fall back to a connection of their own, without
  // a time-out, when the scheduler does not answer.
  Asked ask(const std::string& queue) { return ask(queue, http_, false); }
  // stateOnly: printer-state and printer-state-reasons alone.
  Asked ask(const std::string& queue, http_t* http, bool stateOnly);
  Kind kindOf(const Asked& queue, bool textSupported, int depth);
  Kind memberKind(const Asked& member, int depth);
  // For a class of both kinds: the member the job goes to, as the queue.
  bool chooseMember(const Asked& queue);
  // A new connection to the scheduler, waiting until end at most.
  http_t* connectAgain(std::chrono::steady_clock::time_point end);
  PortStatus take(std::uint8_t byte, bool layout);
  ipp_t* jobRequest(ipp_op_t operation, int job);
  std::optional<ipp_jstate_t> jobState();
  void answered();
  void waitFrom(std::chrono::steady_clock::time_point start,
                std::chrono::steady_clock::duration bound);
  bool connectionLost() const;
  Asked askAgain();
  PortStatus startJob();
  int createJob(int count, cups_option_t* options);
  PortStatus writeOut();
  PortStatus watchJob();
  PortStatus failed(PortStatus status, std::string words);
  PortStatus refused();
  std::string lostOr(std::string words);
  void cancelJob();
  bool cancelOn(http_t* http, int job);
  std::string schedulerName() const;
  std::string unansweredWords() const;
  std::string missingWords() const;

  std::string destination_;
  std::string queue_;
  std::string instance_;
  std::string class_;  // the class whose member queue_ is, when one was chosen
  std::string title_;
  std::string documentName_;
  std::string noDefaultWords_;
  std::chrono::milliseconds timeout_;
  const CupsLibrary* cups_ = nullptr;
  bool lookedUp_ = false;
  bool found_ = false;
  bool unanswered_ = false;  // the scheduler took the connection but did not answer
  bool noMember_ = false;    // a class of both kinds has no member to print to
  Kind kind_ = Kind::Raw;
  cups_dest_t* dest_ = nullptr;
  cups_dest_t* classDest_ = nullptr;  // the class the user named, for the user's options
  http_t* http_ = nullptr;
  Wait wait_;
  const char* step_ = "the queue was looked up";  // what the run was doing, for the words
  bool silent_ = false;                           // the scheduler stopped answering
  bool deleted_ = false;                          // the queue went away during the listing
  int job_ = 0;
  bool sending_ = false;  // a document is open and takes bytes
  bool done_ = false;     // the job is the scheduler's, or was given up
  bool mayStillPrint_ = false;
  RenderedText text_;
  std::vector<std::uint8_t> pending_;
  std::string trouble_;
  std::string reasonsBefore_;  // the queue's reasons when the job began
};

}  // namespace korbilan
