/*
 * Simulates the camera's side of the vendor control and bulk requests: version and status queries,
 * transfer setup, bulk data into and out of a map of DRAM blocks, burning into a storage map,
 * read-back through CameraRawDump, power-down, and the restart into the ISP core that takes the
 * camera off the bus and brings it back on the clock. Each transfer entry point takes mutex_, lets
 * UpdateLocked apply a due return, logs the request and then handles it, and the arrival handler
 * runs only after the lock is released, through Announce. A transfer setup arms pending_out_ or
 * pending_in_, and the bulk calls fill or drain it; FinishIncomingLocked stores a completed
 * transfer and may start the restart. CameraFaults make single steps fail, stall, hang or corrupt
 * data, and strict mode changes several replies and timings.
 */
#include "camera_sim/simulated_camera.h"

#include <algorithm>
#include <cstdio>

#include "common/text/ascii.h"
#include "flasher/usb/isp_protocol.h"

namespace ostrel {

// The logged time is left out, so requests compare equal whatever time they arrived at.
bool CameraRequest::operator==(const CameraRequest& other) const {
  return kind == other.kind && request == other.request && index == other.index &&
         value == other.value && length == other.length && data == other.data;
}

std::string ToString(const CameraRequest& r) {
  static const char* kKinds[] = {"control-out", "control-in", "bulk-out", "bulk-in"};
  char head[96];
  std::snprintf(head, sizeof head, "%s req=0x%02X index=0x%04X value=0x%04X length=%u data=[",
                kKinds[static_cast<int>(r.kind)], r.request, r.index, r.value, r.length);
  std::string text = head;
  for (size_t i = 0; i < r.data.size(); ++i) {
    char byte[4];
    // Bytes are written in hex, space-separated after the first; a request without data ends in
    // "data=[]".
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", r.data[i]);
    text += byte;
  }
  return text + "]";
}

const char* CameraModeName(CameraMode mode) {
  return mode == CameraMode::kKind ? "kind" : "strict";
}

// Matches the two mode names case-insensitively; any other name gives nullopt.
std::optional<CameraMode> CameraModeNamed(std::string_view name) {
  for (CameraMode mode : {CameraMode::kStrict, CameraMode::kKind}) {
    const std::string_view known = CameraModeName(mode);
    if (text::EqualsNoCase(name, known)) return mode;
  }
  return std::nullopt;
}

std::vector<std::string> CameraFaultNames() {
  return {"stall",       "short-reply", "silent-bulk", "no-return",
          "slow-return", "other-id",    "flip-byte",   "truncated-readback"};
}

// Adds one named fault to what `faults` already holds; an unknown name changes nothing and returns
// false.
bool SetCameraFault(std::string_view name, CameraFaults& faults) {
  if (name == "stall") {
    // The requests that start the camera's work: a burn or a read ends there.
    faults.failing_requests.insert({kReqStartBurn, kReqPrepareRead});
  } else if (name == "short-reply") {
    faults.control_reply_limit = 1;
  } else if (name == "silent-bulk") {
    faults.silent_bulk_in = true;
  } else if (name == "no-return") {
    faults.no_return = true;
  } else if (name == "slow-return") {
    faults.return_after = kSlowReturn;
  } else if (name == "other-id") {
    faults.return_under_other_id = true;
  } else if (name == "flip-byte") {
    faults.flip_read_back_byte = true;
  } else if (name == "truncated-readback") {
    // ReadBackLocked cuts seven bytes from the end of each read-out.
    faults.cut_read_back = 7;
  } else {
    return false;
  }
  return true;
}

// start_ is the clock's time at construction; logged request times are measured from it.
SimulatedCamera::SimulatedCamera(platform::Clock& clock, CameraConfig config)
    : clock_(clock),
      start_(clock.Now()),
      config_(std::move(config)),
      isp_state_(config_.isp_state),
      product_id_(config_.product_id) {}

std::chrono::milliseconds SimulatedCamera::SinceStart() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - start_);
}

// Once the clock reaches back_at_, the camera returns reporting config_.core_state, under another
// product id if that fault is set. Returns true only for the call that made it arrive, so the
// arrival is announced once.
bool SimulatedCamera::UpdateLocked() {
  if (back_at_ && clock_.Now() >= *back_at_) {
    back_at_.reset();
    isp_state_ = config_.core_state;
    if (faults_.return_under_other_id) product_id_ = OtherProductId(config_.product_id);
    return ArriveLocked();
  }
  return false;
}

// Each arrival or departure bumps attachment_, so a camera that left and came back can be told
// from one that stayed; an arrival while already present changes nothing.
bool SimulatedCamera::ArriveLocked() {
  if (present_) return false;
  present_ = true;
  powered_down_ = false;
  ++attachment_;
  ++arrivals_;
  return true;
}

// Leaving drops any half-done bulk transfer, and the data already received for it is lost.
void SimulatedCamera::LeaveBusLocked() {
  present_ = false;
  ++attachment_;
  pending_out_.reset();
  pending_in_.reset();
}

// The handler is copied under the lock and called without it, so it may call back into the camera.
void SimulatedCamera::Announce(bool arrived) {
  if (!arrived) return;
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_arrival_;
  }
  if (handler) handler();
}

// Also the polling point that lets a due restart complete and be announced.
bool SimulatedCamera::Present() {
  bool arrived, present;
  {
    std::lock_guard lock(mutex_);
    arrived = UpdateLocked();
    present = present_;
  }
  Announce(arrived);
  return present;
}

void SimulatedCamera::Service() { Present(); }

std::optional<std::chrono::steady_clock::time_point> SimulatedCamera::NextEvent() const {
  std::lock_guard lock(mutex_);
  return back_at_;
}

uint64_t SimulatedCamera::Attachment() const {
  std::lock_guard lock(mutex_);
  return attachment_;
}

std::pair<uint16_t, uint16_t> SimulatedCamera::Ids() const {
  std::lock_guard lock(mutex_);
  return {config_.vendor_id, product_id_};
}

void SimulatedCamera::SetArrivalHandler(std::function<void()> on_arrival) {
  std::lock_guard lock(mutex_);
  on_arrival_ = std::move(on_arrival);
}

// Plugging in cancels any scheduled return and arrives at once; Unplug cancels it too, so a camera
// unplugged mid-restart stays away.
void SimulatedCamera::Plug() {
  bool arrived;
  {
    std::lock_guard lock(mutex_);
    back_at_.reset();
    arrived = ArriveLocked();
  }
  Announce(arrived);
}

void SimulatedCamera::Unplug() {
  std::lock_guard lock(mutex_);
  back_at_.reset();
  if (present_) LeaveBusLocked();
}

void SimulatedCamera::UpdateFaults(const std::function<void(CameraFaults&)>& change) {
  std::lock_guard lock(mutex_);
  change(faults_);
}

void SimulatedCamera::UpdateConfig(const std::function<void(CameraConfig&)>& change) {
  std::lock_guard lock(mutex_);
  change(config_);
}

void SimulatedCamera::LogLocked(CameraRequest::Kind kind, uint8_t request, uint16_t index,
                                uint16_t value, uint32_t length, std::span<const uint8_t> data) {
  log_.push_back({kind, request, index, value, length, {data.begin(), data.end()}, SinceStart()});
}

uint32_t SimulatedCamera::DramAddressLocked() const {
  return firmware_setup_ ? firmware_setup_->dram_address : config_.dram_address;
}

// A strict camera reads back from its DRAM address, a kind one from the configured read address.
uint32_t SimulatedCamera::ReadAddressLocked() const {
  return Strict() ? DramAddressLocked() : config_.read_address;
}

// Done once the work's time has passed, unless the never_done fault holds the flag down.
bool SimulatedCamera::DoneLocked() const {
  return work_done_at_ && !faults_.never_done && clock_.Now() >= *work_done_at_;
}

TransferResult SimulatedCamera::Reply(std::span<uint8_t> out,
                                      std::span<const uint8_t> reply) const {
  // A device does not cut its answer to fit: asked for less than the reply, it stalls.
  if (out.size() < reply.size()) return {TransferStatus::kFailed, 0};
  size_t n = reply.size();
  // With control_reply_limit set, fewer bytes are copied, yet the transfer still reports success.
  if (faults_.control_reply_limit) n = std::min(n, *faults_.control_reply_limit);
  std::copy_n(reply.begin(), n, out.begin());
  return {TransferStatus::kOk, n};
}

// Order: a due return, the gone check, logging (data only when host-to-camera), then the faults:
// not_ready_requests fails that many requests while counting down, and control_fails or a listed
// request fails every time.
TransferResult SimulatedCamera::HandleControl(TransferDirection direction, uint8_t request,
                                              uint16_t value, uint16_t index,
                                              std::span<uint8_t> data) {
  bool arrived;
  TransferResult result;
  {
    std::lock_guard lock(mutex_);
    arrived = UpdateLocked();
    if (!present_) {
      result = {TransferStatus::kGone, 0};
    } else {
      const bool in = direction == TransferDirection::kCameraToHost;
      LogLocked(in ? CameraRequest::Kind::kControlIn : CameraRequest::Kind::kControlOut, request,
                index, value, static_cast<uint32_t>(data.size()),
                in ? std::span<const uint8_t>() : std::span<const uint8_t>(data));
      if (faults_.not_ready_requests > 0) {
        --faults_.not_ready_requests;
        result = {TransferStatus::kFailed, 0};
      } else if (faults_.control_fails || faults_.failing_requests.count(request)) {
        result = {TransferStatus::kFailed, 0};
      } else {
        result = ControlLocked(direction, request, value, index, data);
        // A restart that takes no time is over before the request returns.
        if (UpdateLocked()) arrived = true;
      }
    }
  }
  Announce(arrived);
  return result;
}

TransferResult SimulatedCamera::ControlLocked(TransferDirection direction, uint8_t request,
                                              uint16_t value, uint16_t index,
                                              std::span<uint8_t> data) {
  const TransferResult stall{TransferStatus::kFailed, 0};
  const bool in = direction == TransferDirection::kCameraToHost;
  // Every timing decision in this request uses this one reading of the clock.
  const auto now = clock_.Now();
  // True for a host-to-camera request whose data is exactly `length` bytes.
  auto expects_out = [&](size_t length) { return !in && data.size() == length; };

  switch (request) {
    case kReqGetVersion: {
      if (!in) return stall;
      if (index == 0 && value == 0) {
        // A camera that gives the rest one byte at a time need not send more than the first.
        const size_t used = Strict() && config_.ap_version[0] <= 1 ? 1 : kApVersionLength;
        return Reply(data, std::span<const uint8_t>(config_.ap_version).first(used));
      }
      // Values 1 to 4 each give the single ap_version byte at that position.
      if (index == 0 && value >= 1 && value <= 4) {
        return Reply(data, std::span<const uint8_t>(config_.ap_version).subspan(value, 1));
      }
      if (index == 1 && value == 0) {
        return Reply(data, RunningCore() ? config_.isp_version : config_.fw_version);
      }
      if (index == 2 && value == 0) return Reply(data, config_.customer_version);
      return stall;
    }
    case kReqGetStatus: {
      if (!in) return stall;
      // Busy while a burn or prepare is still running, or always under the busy fault.
      const bool working = work_done_at_ && now < *work_done_at_;
      if (index == kStatusBusyIndex) {
        const uint8_t busy[1] = {static_cast<uint8_t>(faults_.busy || working ? 1 : 0)};
        return Reply(data, busy);
      }
      if (index == kStatusDoneIndex) {
        // First byte: the done flag or the forced done_byte; second: 1 when storage is present, 0
        // under no_storage.
        const uint8_t status[2] = {faults_.done_byte.value_or(DoneLocked() ? 1 : 0),
                                   static_cast<uint8_t>(faults_.no_storage ? 0 : 1)};
        return Reply(data, status);
      }
      return stall;
    }
    case kReqGetIspState: {
      if (!in || index != 0) return stall;
      // Byte 0 is the state and the rest starts zeroed.
      uint8_t reply[kIspStateLength] = {isp_state_};
      const bool tells_core = isp_state_ == 1 || isp_state_ == 2;
      // The core address goes little-endian at byte 1, and stays zero for other states.
      PutLe32(reply, 1, tells_core ? config_.core_address : 0);
      // Only states 1 and 2 say where the core goes; a strict camera sends nothing more.
      return Reply(data, std::span<const uint8_t>(reply).first(
                             Strict() && !tells_core ? size_t{1} : kIspStateLength));
    }
    // The prepared image's length (or a faked one) and the address to read it from, both
    // little-endian.
    case kReqGetReadInfo: {
      if (!in || index != kReadInfoIndex) return stall;
      uint8_t reply[kReadInfoLength];
      PutLe32(reply, 0,
              faults_.reported_read_length.value_or(static_cast<uint32_t>(ready_image_.size())));
      PutLe32(reply, 4, ReadAddressLocked());
      return Reply(data, reply);
    }
    case kReqTransferSetup: {
      if (index == kFirmwareSetupIndex && expects_out(16)) {
        FirmwareSetup setup{GetLe32(data, 0), GetLe32(data, 4), GetLe32(data, 8),
                            GetLe32(data, 12)};
        // The announced size is blocks times the block size, computed in 64 bits so a large block
        // count cannot wrap.
        uint64_t bytes = uint64_t{setup.blocks} * config_.firmware_block_size;
        // It runs its image from its own DRAM address and from nowhere else.
        if (bytes > config_.memory_size || setup.dram_address != config_.dram_address) return stall;
        firmware_setup_ = setup;
        pending_out_ = PendingOut{Incoming::kFirmware, setup.dram_address, bytes, {}};
        // A zero-length transfer completes at once, as no bulk write will come to finish it.
        if (bytes == 0) FinishIncomingLocked();
        return {TransferStatus::kOk, data.size()};
      }
      if ((index == kDownloadSetupIndex || index == kUploadSetupIndex) && expects_out(8)) {
        const uint32_t address = GetLe32(data, 0), length = GetLe32(data, 4);
        if (length > config_.memory_size) return stall;
        if (index == kDownloadSetupIndex) {
          pending_out_ = PendingOut{Incoming::kDownload, address, length, {}};
          if (length == 0) FinishIncomingLocked();
        } else {
          // An upload only arms the read; HandleBulkIn serves it starting at offset 0.
          pending_in_ = PendingIn{address, length, 0};
        }
        return {TransferStatus::kOk, data.size()};
      }
      return stall;
    }
    case kReqSetRomAddress:
      if (!expects_out(4) || index != 0) return stall;
      // The ROM address holds for one burn: StartBurn and the restart clear rom_address_set_,
      // while rom_address_ keeps its last value for rom_address().
      rom_address_ = GetLe32(data, 0);
      rom_address_set_ = true;
      return {TransferStatus::kOk, 4};
    case kReqWriteSetup: {
      if (!expects_out(0)) return stall;
      // value counts blocks of single_file_block_size; the bytes end up in single_file_image_, not
      // in memory_.
      uint64_t bytes = uint64_t{value} * config_.single_file_block_size;
      pending_out_ = PendingOut{Incoming::kSingleFile, 0, bytes, {}};
      if (bytes == 0) FinishIncomingLocked();
      return {TransferStatus::kOk, 0};
    }
    case kReqStartBurn: {
      // It burns what lies at its DRAM address, to the ROM address set for this burn, and only
      // an image that was the last one received there: one sent elsewhere is not burnt, nor
      // what an earlier transfer left at its address.
      auto image = memory_.find(config_.dram_address);
      if (!expects_out(0) || !rom_address_set_ || image == memory_.end() || image->second.empty() ||
          last_received_at_ != config_.dram_address) {
        return stall;
      }
      // Storage keeps one image per ROM address, and a later burn to the same address replaces it.
      storage_[*rom_address_] = image->second;
      last_burnt_at_ = *rom_address_;
      rom_address_set_ = false;
      // The received image is used up, so a later PrepareRead reads storage instead of DRAM.
      received_image_at_.reset();
      // The done flag rises burn_time after this request.
      work_done_at_ = now + config_.burn_time;
      return {TransferStatus::kOk, 0};
    }
    case kReqPrepareRead: {
      // Indices above kPrepareResourceImage stall.
      if (!expects_out(0) || index > kPrepareResourceImage) return stall;
      std::optional<std::vector<uint8_t>> received;
      // A strict camera reads back a firmware image still waiting in DRAM, but only if it parses
      // as a BRN file.
      if (Strict() && received_image_at_) {
        auto it = memory_.find(*received_image_at_);
        if (it != memory_.end() && IsCameraFirmware(it->second)) received = it->second;
      }
      if (received) {
        // A firmware image waits for its burn: that is what gets read, not the storage.
        ready_image_ = ReadBackLocked(*received);
      } else if (index == kPrepareResourceImage && !config_.resource_image.empty()) {
        // The resource image is handed out as configured, without conversion.
        ready_image_ = config_.resource_image;
      } else {
        ready_image_ = FirmwareReadBackLocked();
      }
      if (Strict()) {
        // The read-out is made in the DRAM buffer, over whatever was received there.
        StoreLocked(DramAddressLocked(), ready_image_);
        received_image_at_.reset();
      }
      // Only StartBurn clears the done byte of a strict camera: a finished earlier work leaves it
      // standing while this one is prepared.
      if (!Strict() || !DoneLocked()) work_done_at_ = now + config_.prepare_time;
      return {TransferStatus::kOk, 0};
    }
    case kReqPowerDown:
      if (!expects_out(0)) return stall;
      // Power-down takes the camera off the bus and schedules no return.
      powered_down_ = true;
      LeaveBusLocked();
      return {TransferStatus::kOk, 0};
    default:
      return stall;
  }
}

std::vector<uint8_t> SimulatedCamera::FirmwareReadBackLocked() {
  // The last burn, else what the storage held from the start.
  const std::vector<uint8_t>* stored = &config_.factory_firmware;
  // last_burnt_at_ is set only together with its storage_ entry, so at() finds it.
  if (last_burnt_at_) stored = &storage_.at(*last_burnt_at_);
  return ReadBackLocked(*stored);
}

std::vector<uint8_t> SimulatedCamera::ReadBackLocked(const std::vector<uint8_t>& burnt) {
  // An empty image reads back as nothing, not as a four-byte zero length.
  if (burnt.empty()) return {};
  std::vector<uint8_t> raw = CameraRawDump(burnt, config_.raw_dump);
  // A byte changed on the way: each read-out a different one, as a bad cable would.
  if (faults_.flip_read_back_byte && !raw.empty()) {
    // The index starts at the middle and moves by 7919 per read, modulo the size: with 1000 bytes
    // the first three flips hit 500, 419 and 338.
    raw[(raw.size() / 2 + uint64_t{7919} * flipped_reads_++) % raw.size()] ^= 0x10;
  }
  // Cuts cut_read_back bytes from the end, never going below empty.
  raw.resize(raw.size() - std::min<size_t>(raw.size(), faults_.cut_read_back));
  return raw;
}

void SimulatedCamera::StoreLocked(uint32_t address, std::vector<uint8_t> bytes) {
  // What the new bytes cover of earlier transfers is theirs now; the rest of those stays.
  const uint64_t begin = address, end = begin + bytes.size();
  // memory_ holds no overlapping blocks after a store, so the kept pieces never share a key with a
  // block that stays.
  std::map<uint32_t, std::vector<uint8_t>> kept;
  for (auto it = memory_.begin(); it != memory_.end();) {
    const uint64_t b = it->first, e = b + it->second.size();
    if (e <= begin || b >= end) {
      ++it;
      continue;
    }
    // Overlapping blocks keep only their parts outside [begin, end): a 100-byte block at 0
    // overwritten by 10 bytes at 40 leaves bytes 0..39 at 0 and 50..99 at 50, with the new block
    // at 40.
    if (b < begin) kept[it->first].assign(it->second.begin(), it->second.begin() + (begin - b));
    if (e > end) {
      kept[static_cast<uint32_t>(end)].assign(it->second.begin() + (end - b), it->second.end());
    }
    it = memory_.erase(it);
  }
  memory_.merge(kept);
  memory_[address] = std::move(bytes);
}

// The core must lie at its address with a size within the configured bounds; in ISP state 0, a
// plausible parameter file at param_address is needed as well.
bool SimulatedCamera::CoreLoadedLocked() const {
  auto core = memory_.find(config_.core_address);
  if (core == memory_.end() || core->second.size() < config_.core_least_size ||
      core->second.size() > config_.core_most_size) {
    return false;
  }
  if (isp_state_ != 0) return true;
  auto param = memory_.find(config_.param_address);
  return param != memory_.end() && ParamFileSizePlausible(param->second.size());
}

// Requires pending_out_ to be set; callers run it when received reaches expected, including at
// once for zero-length setups.
void SimulatedCamera::FinishIncomingLocked() {
  PendingOut done = std::move(*pending_out_);
  pending_out_.reset();
  switch (done.kind) {
    case Incoming::kDownload:
      last_received_at_ = done.address;
      // Only a download to the DRAM address counts as a received image for PrepareRead.
      if (done.address == DramAddressLocked()) received_image_at_ = done.address;
      StoreLocked(done.address, std::move(done.received));
      break;
    case Incoming::kFirmware:
      last_received_at_ = done.address;
      received_image_at_ = done.address;
      StoreLocked(done.address, std::move(done.received));
      if (!RunningCore()) {
        // The camera restarts into its ISP core: off the bus for a while, then back, unless
        // the core it should run is not there; then it stays off, as a real one would. A strict
        // one is back within the transfer that ended, before the host can watch for it.
        LeaveBusLocked();
        rom_address_set_ = false;
        if (CoreLoadedLocked() && !faults_.no_return) {
          // return_after overrides the restart time, in strict and kind mode alike.
          const auto restart = Strict() ? std::chrono::milliseconds(0) : config_.restart_time;
          back_at_ = clock_.Now() + faults_.return_after.value_or(restart);
        }
      }
      break;
    case Incoming::kSingleFile:
      // A single-file transfer is only kept for inspection and touches neither memory nor storage.
      single_file_image_ = std::move(done.received);
      break;
  }
}

// leave_bus_after is a byte budget shared by bulk writes and reads: with 100 left, a 64-byte write
// passes, then a 64-byte read gets 36 bytes and the camera leaves the bus.
size_t SimulatedCamera::BulkAllowanceLocked(size_t wanted) {
  if (!faults_.leave_bus_after) return wanted;
  size_t allowed = static_cast<size_t>(std::min<uint64_t>(wanted, *faults_.leave_bus_after));
  *faults_.leave_bus_after -= allowed;
  return allowed;
}

TransferResult SimulatedCamera::HandleBulkOut(std::span<const uint8_t> data) {
  bool arrived;
  TransferResult result;
  {
    std::lock_guard lock(mutex_);
    arrived = UpdateLocked();
    if (!present_) {
      result = {TransferStatus::kGone, 0};
    } else {
      LogLocked(CameraRequest::Kind::kBulkOut, 0, 0, 0, static_cast<uint32_t>(data.size()), {});
      // A bulk write with no armed setup fails.
      if (faults_.bulk_write_fails || !pending_out_) {
        result = {TransferStatus::kFailed, 0};
      } else {
        // Only the announced length is accepted; a smaller short_write cuts the amount taken
        // without failing the transfer.
        const uint64_t room = pending_out_->expected - pending_out_->received.size();
        size_t n = static_cast<size_t>(std::min<uint64_t>(data.size(), room));
        const bool cut = faults_.short_write && *faults_.short_write < n;
        if (cut) n = *faults_.short_write;
        const size_t allowed = BulkAllowanceLocked(n);
        pending_out_->received.insert(pending_out_->received.end(), data.begin(),
                                      data.begin() + allowed);
        if (allowed < n) {
          LeaveBusLocked();
          result = {TransferStatus::kGone, allowed};
        } else {
          if (pending_out_->received.size() == pending_out_->expected) {
            FinishIncomingLocked();
            // The firmware's end may start a zero-time restart, which completes here.
            if (UpdateLocked()) arrived = true;
          }
          // Data beyond the announced length is not taken: the transfer stalls after it.
          result = {n < data.size() && !cut ? TransferStatus::kFailed : TransferStatus::kOk, n};
        }
      }
    }
  }
  Announce(arrived);
  return result;
}

// silent_bulk_in hangs every read without counting down; hanging_reads hangs that many reads,
// after which reads proceed normally.
TransferResult SimulatedCamera::HandleBulkIn(std::span<uint8_t> data) {
  std::chrono::milliseconds hang{0};
  bool silent = false;
  {
    std::lock_guard lock(mutex_);
    silent = faults_.silent_bulk_in && present_;
    if ((faults_.hanging_reads > 0 || silent) && present_) {
      if (!silent) --faults_.hanging_reads;
      hang = faults_.read_hang;
    }
  }
  // The camera keeps the host waiting; the lock is free meanwhile.
  if (hang.count() > 0) clock_.SleepFor(hang);
  // A camera that never answers: the host's own time-out ends the read.
  if (silent) return {TransferStatus::kTimeout, 0};

  bool arrived;
  TransferResult result;
  {
    std::lock_guard lock(mutex_);
    arrived = UpdateLocked();
    if (!present_) {
      result = {TransferStatus::kGone, 0};
    } else {
      LogLocked(CameraRequest::Kind::kBulkIn, 0, 0, 0, static_cast<uint32_t>(data.size()), {});
      if (!pending_in_ || pending_in_->offset >= pending_in_->length) {
        // Nothing to send: the camera never answers and the host's time-out runs out.
        result = {TransferStatus::kTimeout, 0};
      } else {
        size_t n = std::min<size_t>(data.size(), pending_in_->length - pending_in_->offset);
        if (faults_.short_read) n = std::min(n, *faults_.short_read);
        const size_t allowed = BulkAllowanceLocked(n);
        // The source: the prepared image at its read address, else what was downloaded there.
        std::span<const uint8_t> source;
        uint64_t base = pending_in_->address;
        // A kind camera serves its read address from the prepared image; otherwise the block at or
        // below the address in memory_ serves, and bytes past its end read as zero.
        if (!Strict() && pending_in_->address == config_.read_address) {
          source = ready_image_;
        } else if (auto it = memory_.upper_bound(pending_in_->address); it != memory_.begin()) {
          --it;
          source = it->second;
          base = it->first;
        }
        // Offset into the source: a read at 0x1010 from a block at 0x1000, after 32 bytes sent,
        // continues from 0x30.
        const uint64_t from = uint64_t{pending_in_->address} + pending_in_->offset - base;
        for (size_t i = 0; i < allowed; ++i) {
          data[i] = from + i < source.size() ? source[from + i] : 0;
        }
        // Advanced by what was actually sent, so the next bulk read continues from there.
        pending_in_->offset += static_cast<uint32_t>(allowed);
        if (allowed < n) {
          LeaveBusLocked();
          result = {TransferStatus::kGone, allowed};
        } else {
          result = {TransferStatus::kOk, n};
        }
      }
    }
  }
  Announce(arrived);
  return result;
}

// A copy of the whole log, in arrival order.
std::vector<CameraRequest> SimulatedCamera::Requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<CameraRequest> SimulatedCamera::ControlRequests() const {
  std::lock_guard lock(mutex_);
  std::vector<CameraRequest> control;
  for (const CameraRequest& r : log_) {
    if (r.kind == CameraRequest::Kind::kControlOut || r.kind == CameraRequest::Kind::kControlIn) {
      control.push_back(r);
    }
  }
  return control;
}

void SimulatedCamera::ClearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

uint8_t SimulatedCamera::isp_state() const {
  std::lock_guard lock(mutex_);
  return isp_state_;
}

bool SimulatedCamera::powered_down() const {
  std::lock_guard lock(mutex_);
  return powered_down_;
}

int SimulatedCamera::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

// Only a block starting exactly at the address is found, not one that covers it from below.
std::optional<std::vector<uint8_t>> SimulatedCamera::Memory(uint32_t address) const {
  std::lock_guard lock(mutex_);
  auto it = memory_.find(address);
  if (it == memory_.end()) return std::nullopt;
  return it->second;
}

std::optional<SimulatedCamera::FirmwareSetup> SimulatedCamera::last_firmware_setup() const {
  std::lock_guard lock(mutex_);
  return firmware_setup_;
}

std::optional<uint32_t> SimulatedCamera::rom_address() const {
  std::lock_guard lock(mutex_);
  return rom_address_;
}

std::optional<std::vector<uint8_t>> SimulatedCamera::Storage(uint32_t rom_address) const {
  std::lock_guard lock(mutex_);
  auto it = storage_.find(rom_address);
  if (it == storage_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<uint8_t>> SimulatedCamera::single_file_image() const {
  std::lock_guard lock(mutex_);
  return single_file_image_;
}

}  // namespace ostrel
