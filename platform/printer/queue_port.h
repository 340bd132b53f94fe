// A print queue of the system's scheduler as the printer port. The print
// library is loaded, the scheduler asked and the queue looked up (the
// default queue included) only when the listing starts, each over a
// connection of the port's own that gives up after the printer time-out.
// The listing becomes one job, created at the first byte, streamed as it is
// printed and closed by the flush after the final form feed; the job is then
// followed for up to the time-out. A queue that renders text gets the
// listing as UTF-8 text (queue_text.h) with layout options that fit a page
// on a sheet; a raw queue gets the bytes as they are. The user's own options
// for the queue go with the job. A job the run reports as failed is
// cancelled. The destination's name is only ever handed to the scheduler as
// a name.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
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
  PortStatus flush() override;
  std::string trouble() const override;
  std::string name() const override { return destination_; }

 private:
  bool lookUp();
  struct Asked {
    bool answered = false;  // the scheduler answered in time
    bool found = false;     // and knows the queue
    std::string state;      // printer-state, as its number
    std::string reasons;    // printer-state-reasons, comma-separated
  };
  // The queue's state, or for an empty name whether there is a default
  // queue, asked over the port's own connection in one request: the
  // library's look-ups may fall back to a connection of their own, without
  // a time-out, when the scheduler does not answer.
  Asked ask(const std::string& queue);
  bool timedOutSince(std::chrono::steady_clock::time_point started) const;
  bool connectionLost() const;
  PortStatus startJob();
  PortStatus writeOut();
  PortStatus followJob();
  PortStatus failed(PortStatus status, std::string words);
  PortStatus refusedSince(std::chrono::steady_clock::time_point started);
  void cancelJob();
  std::string schedulerName() const;
  std::string unansweredWords() const;

  std::string destination_;
  std::string queue_;
  std::string instance_;
  std::string title_;
  std::string documentName_;
  std::string noDefaultWords_;
  std::chrono::milliseconds timeout_;
  const CupsLibrary* cups_ = nullptr;
  bool lookedUp_ = false;
  bool found_ = false;
  bool unanswered_ = false;  // the scheduler took the connection but did not answer
  bool rendering_ = false;   // the queue renders text, rather than passing bytes on
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  http_t* http_ = nullptr;
  // When the call to the scheduler under way is given up.
  std::chrono::steady_clock::time_point deadline_{};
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
