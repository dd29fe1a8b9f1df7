/*
 * Carries out the camera's ISP exchange over a UsbTransport: little-endian setup payloads, control
 * reads and writes mapped to kIsp codes, chunked bulk downloads and uploads, polling for
 * completion and version queries. Every call takes an IspContext holding the transport, clock,
 * log, watchdog and optional progress callbacks. A download sends a transfer-setup control request
 * and then bulk-writes. An upload sends its setup, then reads chunks through pipe 00, each under
 * the read watchdog, into a buffer handed to a sink whenever it fills and at the end.
 */
#include "flasher/usb/isp_protocol.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "flasher/usb/usb_device.h"

namespace ostrel {
namespace {

// The bytes of a version that are shown (and so read); the rest may be missing.
constexpr size_t kShownVersionBytes = 4;

// The pauses the camera needs after bulk pieces: long after the first, short after the others.
constexpr std::chrono::milliseconds kFirstPiecePause{500};
constexpr std::chrono::milliseconds kNextPiecePause{1};

// Progress is optional; without a callback nothing is reported.
void Report(IspContext& ctx, uint64_t done, uint64_t total) {
  if (ctx.progress) ctx.progress(done, total);
}

// Output longer than 95 characters is cut off by snprintf.
std::string Format(const char* format, unsigned a, unsigned b, unsigned c, unsigned d) {
  char line[96];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  return line;
}

}  // namespace

// The least significant byte comes first: 0x12345678 at offset 0 gives 78 56 34 12. The caller
// must leave four bytes from offset, because span indexing is unchecked.
void PutLe32(std::span<uint8_t> out, size_t offset, uint32_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
  out[offset + 2] = static_cast<uint8_t>(value >> 16);
  out[offset + 3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetLe32(std::span<const uint8_t> in, size_t offset) {
  return static_cast<uint32_t>(in[offset]) | static_cast<uint32_t>(in[offset + 1]) << 8 |
         static_cast<uint32_t>(in[offset + 2]) << 16 | static_cast<uint32_t>(in[offset + 3]) << 24;
}

// Bytes 0 to 3 hold the address and bytes 4 to 7 the length.
std::array<uint8_t, 8> DownloadSetupData(uint32_t address, uint32_t length) {
  std::array<uint8_t, 8> data{};
  PutLe32(data, 0, address);
  PutLe32(data, 4, length);
  return data;
}

// Uploads use the same eight-byte layout as downloads.
std::array<uint8_t, 8> UploadSetupData(uint32_t address, uint32_t length) {
  return DownloadSetupData(address, length);
}

std::array<uint8_t, 16> FirmwareSetupData(uint32_t dram_address, uint32_t rom_address,
                                          uint32_t sector_address, uint32_t blocks) {
  std::array<uint8_t, 16> data{};
  PutLe32(data, 0, dram_address);
  PutLe32(data, 4, rom_address);
  PutLe32(data, 8, sector_address);
  PutLe32(data, 12, blocks);
  return data;
}

std::array<uint8_t, 4> RomAddressData(uint32_t rom_address) {
  std::array<uint8_t, 4> data{};
  PutLe32(data, 0, rom_address);
  return data;
}

// Byte 0 is the state and bytes 1 to 4 hold a little-endian word.
IspStateReply ParseIspState(std::span<const uint8_t, kIspStateLength> reply) {
  return {reply[0], GetLe32(reply, 1)};
}

ReadInfo ParseReadInfo(std::span<const uint8_t, kReadInfoLength> reply) {
  return {GetLe32(reply, 0), GetLe32(reply, 4)};
}

// Only these three codes have text; any other code gives an empty string.
std::string IspErrorText(int code) {
  switch (code) {
    case kIspOk:
      return "The operation completed successfully.";
    case kIspDoneTimeout:
      return "The ISP timeout.";
    case kIspReadTimeout:
      return "Bulk READFILE Time Out error.";
    default:
      return "";
  }
}

// The expiry callback and the state sit in shared pointers so a timer callback can keep its own
// copies alive.
ReadWatchdog::ReadWatchdog(TimerService& timers, Expiry on_expiry)
    : timers_(timers),
      on_expiry_(std::make_shared<const Expiry>(std::move(on_expiry))),
      state_(std::make_shared<State>()) {}

ReadWatchdog::~ReadWatchdog() { Disarm(); }

// Arming while already armed does nothing, so the first arming's time and code stand. Each new
// arming bumps the generation.
void ReadWatchdog::Arm(std::chrono::milliseconds time, int code) {
  uint64_t generation;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->armed) return;
    state_->armed = true;
    state_->code = code;
    generation = ++state_->generation;
  }
  // The expiry holds the state, not the watchdog, so a late expiry never reaches a dead object;
  // the generation keeps an expiry of an earlier arming from firing for this one.
  std::shared_ptr<State> state = state_;
  std::shared_ptr<const Expiry> on_expiry = on_expiry_;
  TimerService::TimerId id = timers_.Start(time, [state, on_expiry, generation] {
    int expired_code;
    {
      std::lock_guard lock(state->mutex);
      if (!state->armed || state->generation != generation) return;
      state->armed = false;
      expired_code = state->code;
    }
    if (*on_expiry) (*on_expiry)(expired_code);
  });
  std::lock_guard lock(state_->mutex);
  state_->timer = id;
}

// Clearing armed under the lock makes an expiry already underway return at its check. Cancel runs
// outside the lock because the expiry callback takes the same mutex.
void ReadWatchdog::Disarm() {
  TimerService::TimerId id;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->armed) return;
    state_->armed = false;
    id = state_->timer;
  }
  timers_.Cancel(id);
}

bool ReadWatchdog::armed() const {
  std::lock_guard lock(state_->mutex);
  return state_->armed;
}

// The whole buffer is zeroed first, so bytes the camera did not send read as 0. needed is clamped
// to the buffer size. A failed transfer or a short reply both give kIspControlFailed; in the short
// case, received still holds the count that came.
int IspRead(IspContext& ctx, uint8_t request, uint16_t index, uint16_t value,
            std::span<uint8_t> data, size_t needed, size_t* received) {
  std::fill(data.begin(), data.end(), 0);
  size_t got = 0;
  if (received) *received = 0;
  if (ControlRead(ctx.transport, request, index, value, data, &got) != kIspOk) {
    return kIspControlFailed;
  }
  if (received) *received = got;
  return ReplyHolds(ctx, request, got, std::min(needed, data.size())) ? kIspOk : kIspControlFailed;
}

// Logs, for example, "Short reply to request 0x70: 3 of 5 bytes" when 3 bytes come but 5 are
// needed.
bool ReplyHolds(IspContext& ctx, uint8_t request, size_t received, size_t needed) {
  if (received >= needed) return true;
  char line[96];
  std::snprintf(line, sizeof line, "Short reply to request 0x%02X: %zu of %zu bytes", request,
                received, needed);
  ctx.log.AddLog(line);
  return false;
}

int IspWrite(IspContext& ctx, uint8_t request, uint16_t index, uint16_t value,
             std::span<const uint8_t> data) {
  return ControlWrite(ctx.transport, request, index, value, data) == kIspOk ? kIspOk
                                                                            : kIspControlFailed;
}

int IspCommand(IspContext& ctx, uint8_t request, uint16_t index, uint16_t value) {
  return ControlRequest(ctx.transport, request, index, value) == kIspOk ? kIspOk
                                                                        : kIspControlFailed;
}

// For total 40000 and chunk 16384 there are 2 full pieces and a rest of 7232. A 500 ms pause
// follows the first piece and 1 ms the second, and the rest is sent with no pause after it. chunk
// must be 1 to kMaxChunkSize, and data must hold total.
int BulkWrite(IspContext& ctx, uint32_t total, uint32_t chunk, std::span<const uint8_t> data) {
  if (chunk == 0 || chunk > kMaxChunkSize || total > data.size()) return kIspFailed;
  UsbDevice device(ctx.transport);
  std::unique_ptr<CameraPipe> pipe = OpenPipe(device, kPipe01Name);
  if (!pipe) return kIspNoCamera;

  const uint32_t pieces = total / chunk;
  const uint32_t rest = total % chunk;
  // A failed transfer and a short one give different codes; progress counts the bytes sent so far.
  auto write = [&](size_t offset, uint32_t length) {
    TransferResult result = pipe->Write(data.subspan(offset, length));
    if (!result.ok()) return kIspBulkWriteFailed;
    if (result.moved < length) return kIspShortTransfer;
    Report(ctx, offset + length, total);
    return kIspOk;
  };
  for (uint32_t i = 0; i < pieces; ++i) {
    if (int result = write(size_t{i} * chunk, chunk); result != kIspOk) return result;
    ctx.clock.SleepFor(i == 0 ? kFirstPiecePause : kNextPiecePause);
  }
  if (rest != 0) return write(size_t{pieces} * chunk, rest);
  return kIspOk;
}

int DownloadToDevice(IspContext& ctx, std::span<const uint8_t> data, uint32_t address,
                     uint32_t size) {
  // A size beyond the data is refused before any request reaches the camera.
  if (size > data.size()) return kIspFailed;
  if (int result = IspWrite(ctx, kReqTransferSetup, kDownloadSetupIndex, 0,
                            DownloadSetupData(address, size));
      result != kIspOk) {
    return result;
  }
  // Only the first size bytes of data are sent, in chunks of the context's chunk size.
  return BulkWrite(ctx, size, SizesOf(ctx).chunk, data);
}

int UploadFromDevice(IspContext& ctx, uint32_t length, uint32_t address,
                     std::span<uint8_t> destination) {
  if (length > destination.size()) return kIspFailed;
  // The destination holds the whole upload, so nothing is delivered before the end.
  return UploadFromDevice(ctx, length, address, destination,
                          [](std::span<const uint8_t>) { return true; });
}

// With take_turns the buffer splits into halves that swap after each delivery, so the sink may
// still be using one half while the other fills. For a 64 KiB buffer and 16 KiB chunks, two reads
// fill a 32 KiB half before it is delivered.
int UploadFromDevice(IspContext& ctx, uint32_t length, uint32_t address, std::span<uint8_t> buffer,
                     const UploadSink& deliver, bool take_turns) {
  const uint32_t chunk = std::clamp<uint32_t>(SizesOf(ctx).chunk, 1, kMaxChunkSize);
  std::span<uint8_t> other;
  if (take_turns) {
    other = buffer.subspan(buffer.size() / 2);
    buffer = buffer.first(buffer.size() / 2);
  }
  // A zero length is refused, and so is a buffer (or half buffer) too small for one read, all
  // before the setup request is sent.
  if (length == 0 || buffer.size() < std::min(length, chunk)) return kIspFailed;
  if (int result =
          IspWrite(ctx, kReqTransferSetup, kUploadSetupIndex, 0, UploadSetupData(address, length));
      result != kIspOk) {
    return result;
  }
  UsbDevice device(ctx.transport);
  std::unique_ptr<CameraPipe> pipe = OpenPipe(device, kPipe00Name);
  if (!pipe) return kIspNoCamera;
  size_t held = 0;
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t n = std::min(length - offset, chunk);
    // The buffer is delivered when the next read would not fit. A sink returning false stops the
    // upload with kIspFileError.
    if (held + n > buffer.size()) {
      if (!deliver(buffer.first(held))) return kIspFileError;
      held = 0;
      if (take_turns) std::swap(buffer, other);
    }
    // The watchdog covers each bulk read on its own, so it measures one chunk, not the whole
    // upload.
    ctx.watchdog.Arm(kReadWatchdogTime, kIspReadTimeout);
    TransferResult result = pipe->Read(buffer.subspan(held, n));
    ctx.watchdog.Disarm();
    if (!result.ok()) return kIspBulkReadFailed;
    if (result.moved < n) return kIspShortTransfer;
    held += n;
    offset += n;
    Report(ctx, offset, length);
  }
  // The last delivery hands over whatever remains; it is never empty, since length is above zero.
  return deliver(buffer.first(held)) ? kIspOk : kIspFileError;
}

// Each poll follows a sleep, so 50 polls at 100 ms take at least 5 s. Only a done byte of 1
// succeeds; another non-zero byte ends the loop with kIspDoneTimeout, as does a count of 0.
int WaitIspDone(IspContext& ctx, uint32_t interval_ms, uint32_t count) {
  uint8_t done = 0;
  for (uint32_t polls = 0; done == 0 && polls < count;) {
    ctx.clock.SleepFor(std::chrono::milliseconds(interval_ms));
    std::array<uint8_t, 2> reply{};
    // The wait reads the done byte alone.
    if (IspRead(ctx, kReqGetStatus, kStatusDoneIndex, 0, reply, 1) != kIspOk) {
      return kIspControlFailed;
    }
    done = reply[0];
    ++polls;
    // A dedicated poll callback is used when present; otherwise polls are reported as ordinary
    // progress.
    if (ctx.poll_progress) {
      ctx.poll_progress(polls, count);
    } else {
      Report(ctx, polls, count);
    }
  }
  return done == 1 ? kIspOk : kIspDoneTimeout;
}

// One byte is enough in general, but states 1 and 2 must come with the whole reply. Other states
// are parsed from what came, with missing bytes left as 0.
int GetIspState(IspContext& ctx, IspStateReply& reply) {
  std::array<uint8_t, kIspStateLength> bytes{};
  size_t received = 0;
  if (IspRead(ctx, kReqGetIspState, 0, 0, bytes, 1, &received) != kIspOk) return kIspControlFailed;
  if ((bytes[0] == 1 || bytes[0] == 2) &&
      !ReplyHolds(ctx, kReqGetIspState, received, bytes.size())) {
    return kIspControlFailed;
  }
  reply = ParseIspState(bytes);
  return kIspOk;
}

// The storage flag is the second byte of the same status reply the done poll reads.
int GetStorageFlag(IspContext& ctx, uint8_t& flag) {
  std::array<uint8_t, 2> reply{};
  if (IspRead(ctx, kReqGetStatus, kStatusDoneIndex, 0, reply) != kIspOk) return kIspControlFailed;
  flag = reply[1];
  return kIspOk;
}

// A first byte above 1 means the camera gave the whole version in one reply, of which only the
// shown bytes must be present. Otherwise bytes 1 to 4 are fetched one by one, with value k writing
// into out[k].
int GetApVersion(IspContext& ctx, std::array<uint8_t, kApVersionLength>& out) {
  size_t received = 0;
  if (int result = IspRead(ctx, kReqGetVersion, 0, 0, out, 1, &received); result != kIspOk) {
    return result;
  }
  if (out[0] > 1) {
    return ReplyHolds(ctx, kReqGetVersion, received, kShownVersionBytes) ? kIspOk
                                                                         : kIspControlFailed;
  }
  // Older cameras give bytes 1 to 4 only one at a time; only the last answer counts.
  int result = kIspOk;
  for (uint16_t k = 1; k <= 4; ++k) {
    result = IspRead(ctx, kReqGetVersion, 0, k, std::span<uint8_t>(out).subspan(k, 1));
  }
  return result;
}

int GetFwVersion(IspContext& ctx, std::array<uint8_t, kFwVersionLength>& out) {
  // Index 1 of the version request selects this firmware version and index 2 the customer one;
  // both need the four shown bytes.
  return IspRead(ctx, kReqGetVersion, 1, 0, out, kShownVersionBytes);
}

int GetCustomerVersion(IspContext& ctx, std::array<uint8_t, kCustomerVersionLength>& out) {
  return IspRead(ctx, kReqGetVersion, 2, 0, out, kShownVersionBytes);
}

// Logging stops at the first failing query; only a failed AP query is logged.
void LogVersions(IspContext& ctx) {
  std::array<uint8_t, kApVersionLength> ap{};
  if (GetApVersion(ctx, ap) != kIspOk) {
    ctx.log.AddLog("Get AP Version Failed!");
    return;
  }
  ctx.log.AddLog(Format("AP Version(%u,%u,%u,%u)", ap[0], ap[1], ap[2], ap[3]));
  std::array<uint8_t, kFwVersionLength> fw{};
  if (GetFwVersion(ctx, fw) != kIspOk) return;
  ctx.log.AddLog(Format("F/W Version(%u,%u,%u,%u) [Corvane]", fw[0], fw[1], fw[2], fw[3]));
  std::array<uint8_t, kCustomerVersionLength> customer{};
  if (GetCustomerVersion(ctx, customer) != kIspOk) return;
  ctx.log.AddLog(Format("F/W Version(%u,%u,%u,%u) [Customer]", customer[0], customer[1],
                        customer[2], customer[3]));
}

}  // namespace ostrel
