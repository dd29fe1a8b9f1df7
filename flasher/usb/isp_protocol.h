// The camera's ISP command language: vendor control requests with fixed codes, indexes and data
// layouts (little-endian, written field by field), chunked bulk transfers to and from the
// camera's memory, the wait for the done flag, the version queries and the bulk-read watchdog.
// Every operation finds the camera afresh through a UsbDevice and returns a result code of
// isp_results.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "common/platform/services.h"
#include "flasher/log_sink.h"
#include "flasher/usb/isp_results.h"
#include "flasher/usb/timer_service.h"
#include "flasher/usb/transfer_sizes.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

// Request codes.
inline constexpr uint8_t kReqWriteSetup = 0x10;     // no data; value = 128-byte blocks that follow
inline constexpr uint8_t kReqStartBurn = 0x11;      // no data
inline constexpr uint8_t kReqGetVersion = 0x20;     // read; index 0 AP, 1 firmware, 2 customer
inline constexpr uint8_t kReqGetStatus = 0x21;      // read; index 0 busy (1 byte), 4 done+storage
inline constexpr uint8_t kReqPrepareRead = 0x33;    // no data; index 0 firmware, 1 resources
inline constexpr uint8_t kReqPowerDown = 0x34;      // no data
inline constexpr uint8_t kReqGetIspState = 0x70;    // read 5 bytes
inline constexpr uint8_t kReqSetRomAddress = 0x71;  // write 4 bytes
inline constexpr uint8_t kReqGetReadInfo = 0x79;    // read 8 bytes, index 11
inline constexpr uint8_t kReqTransferSetup = 0xFD;  // write; the index selects the transfer

inline constexpr uint16_t kStatusBusyIndex = 0;
inline constexpr uint16_t kStatusDoneIndex = 4;
inline constexpr uint16_t kReadInfoIndex = 11;
inline constexpr uint16_t kFirmwareSetupIndex = 0x04F1;
inline constexpr uint16_t kUploadSetupIndex = 0x04F2;
inline constexpr uint16_t kDownloadSetupIndex = 0x04F3;
inline constexpr uint16_t kPrepareFirmwareImage = 0;
inline constexpr uint16_t kPrepareResourceImage = 1;

// Reply sizes.
inline constexpr size_t kIspStateLength = 5;
inline constexpr size_t kReadInfoLength = 8;
inline constexpr size_t kApVersionLength = 8;
inline constexpr size_t kFwVersionLength = 8;
inline constexpr size_t kCustomerVersionLength = 6;

// The staging limit of one bulk call.
inline constexpr uint32_t kMaxChunkSize = 64 * 1024;
// A bulk-read chunk that takes longer than this raises the watchdog's box.
inline constexpr std::chrono::milliseconds kReadWatchdogTime{5000};
// The largest image the flasher agrees to read back; a camera reporting more is not believed.
inline constexpr uint32_t kMaxReadLength = 512u * 1024 * 1024;
// Poll intervals of the done flag.
inline constexpr uint32_t kBurnPollMs = 5000;
inline constexpr uint32_t kReadPollMs = 1000;

// Little-endian fields.
void PutLe32(std::span<uint8_t> out, size_t offset, uint32_t value);
uint32_t GetLe32(std::span<const uint8_t> in, size_t offset);

// Request data, field by field.
std::array<uint8_t, 8> DownloadSetupData(uint32_t address, uint32_t length);
std::array<uint8_t, 8> UploadSetupData(uint32_t address, uint32_t length);
std::array<uint8_t, 16> FirmwareSetupData(uint32_t dram_address, uint32_t rom_address,
                                          uint32_t sector_address, uint32_t blocks);
std::array<uint8_t, 4> RomAddressData(uint32_t rom_address);

// Replies.
struct IspStateReply {
  uint8_t state = 0;
  uint32_t core_address = 0;
};
IspStateReply ParseIspState(std::span<const uint8_t, kIspStateLength> reply);
struct ReadInfo {
  uint32_t length = 0;
  uint32_t address = 0;
};
ReadInfo ParseReadInfo(std::span<const uint8_t, kReadInfoLength> reply);

// The text of a result code in the ISP's error box (empty for codes without one).
std::string IspErrorText(int code);

// Warns once when a bulk-read chunk hangs: armed before each chunk, disarmed after it; on expiry
// it disarms itself and tells `on_expiry` the code it was armed with, from the timer's thread
// (the session turns that into the window's box). The watched read is not cancelled.
class ReadWatchdog {
 public:
  using Expiry = std::function<void(int code)>;
  ReadWatchdog(TimerService& timers, Expiry on_expiry);
  ~ReadWatchdog();
  // Does nothing while armed.
  void Arm(std::chrono::milliseconds time, int code);
  void Disarm();
  bool armed() const;

 private:
  struct State {
    std::mutex mutex;
    bool armed = false;
    uint64_t generation = 0;
    int code = 0;
    TimerService::TimerId timer = 0;
  };
  TimerService& timers_;
  std::shared_ptr<const Expiry> on_expiry_;
  std::shared_ptr<State> state_;
};

// Bytes moved so far and the whole, during bulk transfers and the wait for the done flag.
using ProgressCallback = std::function<void(uint64_t done, uint64_t total)>;

// What every ISP operation works with; built by the caller (FlasherSession), no globals.
struct IspContext {
  UsbTransport& transport;
  platform::Clock& clock;  // protocol pauses
  LogSink& log;
  ReadWatchdog& watchdog;
  ProgressCallback progress = nullptr;  // optional
  // The run's transfer sizes, which loading the chip's settings switches; the start sizes when
  // null.
  const TransferSizes* sizes = nullptr;
  // Polls of the done flag made and allowed; without it they go to `progress` as well.
  ProgressCallback poll_progress = nullptr;
};

inline TransferSizes SizesOf(const IspContext& ctx) { return ctx.sizes ? *ctx.sizes : kStartSizes; }

// `needed` of IspRead: every byte asked for.
inline constexpr size_t kWholeReply = static_cast<size_t>(-1);
// One control transfer; 0, or 22 for every failure (a missing camera included). A camera need
// not fill the reply: one that holds the first `needed` bytes (the ones the step reads) is
// taken, the rest reading 0; a shorter one fails with a log line naming the request and both
// lengths. `received`, when given, gets the number of bytes the camera sent.
int IspRead(IspContext& ctx, uint8_t request, uint16_t index, uint16_t value,
            std::span<uint8_t> data, size_t needed = kWholeReply, size_t* received = nullptr);
// Whether a reply of `received` bytes to `request` holds the `needed` ones; the log line if not.
bool ReplyHolds(IspContext& ctx, uint8_t request, size_t received, size_t needed);
int IspWrite(IspContext& ctx, uint8_t request, uint16_t index, uint16_t value,
             std::span<const uint8_t> data);
int IspCommand(IspContext& ctx, uint8_t request, uint16_t index, uint16_t value);

// Writes `total` bytes of `data` to "PIPE01" in pieces of `chunk`, pausing 500 ms after the first
// full piece and 1 ms after each further one. 0, -1 (bad arguments), 21, 24 or 25.
int BulkWrite(IspContext& ctx, uint32_t total, uint32_t chunk, std::span<const uint8_t> data);
// DownloadSetup (address, size) and the bulk write of exactly `size` bytes. 0, 22 or BulkWrite's.
int DownloadToDevice(IspContext& ctx, std::span<const uint8_t> data, uint32_t address,
                     uint32_t size);
// UploadSetup (address, length) and the bulk read of `length` bytes into `destination`, chunk by
// chunk under the watchdog. 0, -1 (length 0, or more than destination holds), 22, 21, 23 or 24.
int UploadFromDevice(IspContext& ctx, uint32_t length, uint32_t address,
                     std::span<uint8_t> destination);
// Takes the bytes of an upload as they arrive; false stops the upload.
using UploadSink = std::function<bool(std::span<const uint8_t> bytes)>;
// The same upload in constant memory: the chunks fill `buffer` (at least one chunk), which goes
// to `deliver` whenever the next chunk would not fit and after the last one. The transfers and
// progress reports are those of the whole-buffer upload. 0, -1 (length 0, or a buffer smaller
// than a chunk), 22, 21, 23, 24, or 2 when `deliver` refused the bytes.
// With `take_turns` the two halves of `buffer` (each at least a chunk) take turns: the next
// chunks fill one while the piece delivered from the other is still being handed on, so a
// delivered piece stays untouched until the deliver call after it has returned.
int UploadFromDevice(IspContext& ctx, uint32_t length, uint32_t address, std::span<uint8_t> buffer,
                     const UploadSink& deliver, bool take_turns = false);
// Polls GetStatus index 4 up to `count` times, pausing `interval_ms` before each poll.
// 0 when the done byte is 1, 22 at the first failed poll, 301 otherwise.
int WaitIspDone(IspContext& ctx, uint32_t interval_ms, uint32_t count);
// GetIspState: byte 0 always, the core address only where the state says where the core goes
// (1 and 2). 0 or 22.
int GetIspState(IspContext& ctx, IspStateReply& reply);
// Byte 1 of GetStatus index 4: 0 when the camera has no storage. 0 or 22.
int GetStorageFlag(IspContext& ctx, uint8_t& flag);
// Version queries; 0 or 22. A version reply needs the four bytes that are shown.
int GetApVersion(IspContext& ctx, std::array<uint8_t, kApVersionLength>& out);
int GetFwVersion(IspContext& ctx, std::array<uint8_t, kFwVersionLength>& out);
int GetCustomerVersion(IspContext& ctx, std::array<uint8_t, kCustomerVersionLength>& out);
// The lines of "Ver. Check": the three versions, up to the first that could not be asked.
void LogVersions(IspContext& ctx);

}  // namespace ostrel
