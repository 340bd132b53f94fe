// A print queue of the system's scheduler as the printer port. The listing
// becomes one job, created at the first byte, streamed as it is printed and
// closed by the flush after the final form feed; the queue's state before the
// job and after it, and the scheduler's answers, become the port's status.
// The destination's name is only ever handed to the scheduler as a name.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "services/printer.h"

namespace korbilan {

// What the scheduler says of a queue, as its attributes read.
struct QueueState {
  std::string_view state;      // printer-state: "3" idle, "4" processing, "5" stopped
  std::string_view reasons;    // printer-state-reasons, comma-separated
  std::string_view accepting;  // printer-is-accepting-jobs: "true" or "false"
};

// What the port makes of a queue's state: paper out for media-empty or
// media-needed reasons; a fault for a stopped queue, one not accepting jobs,
// a reason ending in -error, or offline-report; and the same in words.
struct QueueVerdict {
  PortStatus status;
  std::string trouble;  // empty when the queue is fit to print
};
QueueVerdict judgeQueue(const QueueState& queue);

class QueuePrinterPort final : public PrinterPort {
 public:
  // destination: "queue" or "queue/instance"; title and documentName name
  // the job and its one document.
  QueuePrinterPort(std::string destination, std::string title, std::string documentName,
                   std::chrono::milliseconds timeout = kPrinterTimeout);
  ~QueuePrinterPort() override;

  bool present() override;
  PortStatus send(std::uint8_t byte) override;
  PortStatus flush() override;
  std::string trouble() const override { return trouble_; }
  std::string name() const override { return destination_; }

 private:
  cups_dest_t* lookUp() const;
  PortStatus startJob();
  PortStatus writeOut();
  PortStatus failed(PortStatus status);
  PortStatus refused();
  PortStatus stalledSince(std::chrono::steady_clock::time_point started);
  static QueueState stateOf(const cups_dest_t* dest);
  bool schedulerReached() const;

  std::string destination_;
  std::string queue_;
  std::string instance_;
  std::string title_;
  std::string documentName_;
  std::chrono::milliseconds timeout_;
  bool lookedUp_ = false;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  http_t* http_ = nullptr;
  int job_ = 0;
  bool sending_ = false;  // a document is open and takes bytes
  bool done_ = false;     // the job was closed or abandoned; nothing more goes out
  std::vector<std::uint8_t> pending_;
  std::string trouble_;
};

}  // namespace korbilan
