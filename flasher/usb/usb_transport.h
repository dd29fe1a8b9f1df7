// The one interface between the flasher and a USB stack: find the camera, open one of its two
// pipes for the length of one operation, carry control and bulk transfers on it, and tell when a
// camera comes onto the bus. Implemented over libusb and by the camera simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

// "PIPE00" carries control requests and bulk data from the camera, "PIPE01" bulk data to it.
enum class PipeName { kPipe00, kPipe01 };
inline constexpr char kPipe00Name[] = "PIPE00";
inline constexpr char kPipe01Name[] = "PIPE01";

enum class TransferDirection : uint8_t { kHostToCamera = 0, kCameraToHost = 1 };

enum class TransferStatus {
  kOk,
  kFailed,   // the device refused or the stack reported an error
  kTimeout,  // the transport's own time-out ran out
  kGone,     // the camera left the bus
};

struct TransferResult {
  TransferStatus status = TransferStatus::kFailed;
  size_t moved = 0;  // bytes moved, also when the transfer failed part-way
  bool ok() const { return status == TransferStatus::kOk; }
};

// One open pipe of the camera; lives for one control transfer or one bulk sequence and closes
// when destroyed. Never outlives the operation that opened it.
class CameraPipe {
 public:
  virtual ~CameraPipe() = default;
  // A vendor control transfer to the device. For kCameraToHost up to data.size() bytes arrive
  // and `moved` says how many; for kHostToCamera data.size() bytes are sent (empty: no data
  // stage).
  virtual TransferResult Control(TransferDirection direction, uint8_t request, uint16_t value,
                                 uint16_t index, std::span<uint8_t> data) = 0;
  // Blocking bulk write to the endpoint behind "PIPE01" (fails on a PIPE00 pipe).
  virtual TransferResult Write(std::span<const uint8_t> data) = 0;
  // Blocking bulk read from the endpoint behind "PIPE00" (fails on a PIPE01 pipe).
  virtual TransferResult Read(std::span<uint8_t> data) = 0;
};

// A registration for arrival notices; destroying it ends the notices. After the destructor
// returns the callback is not started again.
class ArrivalSubscription {
 public:
  virtual ~ArrivalSubscription() = default;
};

class UsbTransport {
 public:
  virtual ~UsbTransport() = default;

  // Looks for the camera now: the device path of the last one enumerated that opens, or nullopt.
  virtual std::optional<std::string> FindCamera() = 0;
  // Opens `pipe` of the camera at `device_path` (as FindCamera returned it); null when that
  // camera is gone or does not open.
  virtual std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) = 0;
  // `on_arrival` runs on a thread of the transport each time a camera comes onto the bus.
  virtual std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) = 0;

  // Where the transport tells about a problem the operator can fix (a camera present but not
  // openable, a USB stack that did not start), each time it stands in the way of an operation:
  // a second try after fixing something else must not end in a bare connection error.
  void SetProblemSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(problem_mutex_);
    problem_sink_ = std::move(sink);
  }

 protected:
  void ReportProblem(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(problem_mutex_);
      sink = problem_sink_;
    }
    if (sink) sink(text);
  }

 private:
  std::mutex problem_mutex_;
  std::function<void(const std::string&)> problem_sink_;
};

}  // namespace ostrel
