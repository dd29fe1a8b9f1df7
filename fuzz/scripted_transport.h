// A camera whose every answer comes from the fuzz input: for each transfer one byte says how it
// ends (moved in full, short, failed, timed out, gone) and the bytes of a reply - state byte,
// lengths, addresses, done byte, bulk data - follow it in the input. Once the input is used up
// every transfer fails, so each run ends.
//
// The "how" byte: bits 7-5 the status (0-4 ok, 5 failed, 6 timeout, 7 gone); for a control
// transfer bits 4-0 the reply length (a read) or the bytes moved before a failure; for a bulk
// transfer bit 4 set means a 16-bit count of bytes moved follows, else everything moved.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "flasher/usb/usb_transport.h"
#include "fuzz/fuzz_input.h"

namespace fuzz {

// Bytes of one bulk read taken from the script; the rest of the read is zeros.
inline constexpr size_t kScriptedBulkBytes = 2048;

class ScriptedTransport : public ostrel::UsbTransport {
 public:
  static constexpr uint8_t kNoCamera = 0xFF;
  static constexpr char kDevicePath[] = "scripted-camera";

  explicit ScriptedTransport(InputReader& script) : script_(script) {}

  // One byte: 0xFF means no camera on the bus.
  std::optional<std::string> FindCamera() override {
    if (script_.empty() || script_.U8() == kNoCamera) return std::nullopt;
    return std::string(kDevicePath);
  }
  std::unique_ptr<ostrel::CameraPipe> OpenPipe(const std::string& device_path,
                                               ostrel::PipeName pipe) override {
    if (script_.empty() || device_path != kDevicePath) return nullptr;
    return std::make_unique<Pipe>(script_, pipe);
  }
  std::unique_ptr<ostrel::ArrivalSubscription> WatchArrivals(std::function<void()>) override {
    return std::make_unique<ostrel::ArrivalSubscription>();
  }

 private:
  class Pipe : public ostrel::CameraPipe {
   public:
    Pipe(InputReader& script, ostrel::PipeName name) : script_(script), name_(name) {}

    ostrel::TransferResult Control(ostrel::TransferDirection direction, uint8_t, uint16_t, uint16_t,
                                   std::span<uint8_t> data) override {
      if (script_.empty()) return {ostrel::TransferStatus::kFailed, 0};
      const uint8_t how = script_.U8();
      ostrel::TransferResult result{Status(how), data.size()};
      if (direction == ostrel::TransferDirection::kCameraToHost) {
        result.moved = std::min<size_t>(how & 0x1F, data.size());
        Fill(data.first(result.moved), data.size());
      } else if (!result.ok()) {
        result.moved = std::min<size_t>(how & 0x1F, data.size());
      }
      return result;
    }
    ostrel::TransferResult Write(std::span<const uint8_t> data) override {
      if (name_ != ostrel::PipeName::kPipe01 || script_.empty()) {
        return {ostrel::TransferStatus::kFailed, 0};
      }
      const uint8_t how = script_.U8();
      return {Status(how), Moved(how, data.size())};
    }
    ostrel::TransferResult Read(std::span<uint8_t> data) override {
      if (name_ != ostrel::PipeName::kPipe00 || script_.empty()) {
        return {ostrel::TransferStatus::kFailed, 0};
      }
      const uint8_t how = script_.U8();
      const ostrel::TransferResult result{Status(how), Moved(how, data.size())};
      Fill(data.first(result.moved), kScriptedBulkBytes);
      return result;
    }

   private:
    // Most transfers succeed, so that runs get deep into the procedures.
    static ostrel::TransferStatus Status(uint8_t how) {
      switch (how >> 5) {
        case 5:
          return ostrel::TransferStatus::kFailed;
        case 6:
          return ostrel::TransferStatus::kTimeout;
        case 7:
          return ostrel::TransferStatus::kGone;
        default:
          return ostrel::TransferStatus::kOk;
      }
    }
    // A bulk transfer moves everything, or a scripted (short) count.
    size_t Moved(uint8_t how, size_t size) {
      if ((how & 0x10) == 0) return size;
      return std::min<size_t>(script_.U16(), size);
    }
    // The first `scripted` bytes come from the script, the rest are zeros.
    void Fill(std::span<uint8_t> out, size_t scripted) {
      std::memset(out.data(), 0, out.size());
      scripted = std::min(out.size(), scripted);
      for (size_t i = 0; i < scripted; ++i) out[i] = script_.U8();
    }

    InputReader& script_;
    ostrel::PipeName name_;
  };

  InputReader& script_;
};

}  // namespace fuzz
