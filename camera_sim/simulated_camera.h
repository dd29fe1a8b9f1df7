// A software camera in its setup mode: answers the ISP requests as the real camera and driver
// promise, keeps what it was sent by address, burns, restarts into its ISP core, and fails on
// command. It is strict, as a witness must be: it comes back from its restart only with a core of
// plausible size at its core address (and the parameter file where it wants one), refuses a burn
// without a ROM address, replies no longer than asked, and hands its firmware back as its own
// raw dump (camera_raw_dump.h), not through the flasher's converter.
// Where the camera's contract leaves a state open, its strict mode (the default) goes the worst
// plausible way, so that a flow that passes against it relies only on what is promised:
//   - the done byte stays as the last finished work left it until StartBurn clears it (a read
//     started on a done byte of 1 reads 1 from its first poll);
//   - the read-out buffer lies at the DRAM address: GetReadInfo reports it, and a read-out
//     overwrites an image received there;
//   - PrepareRead reads the firmware image last received (not yet burnt) instead of its storage;
//   - control replies hold only the bytes the state uses (GetIspState answers its core address
//     only in states 1 and 2; an AP version below 2 comes as its first byte alone);
//   - it comes back from its restart at once, before the host can have registered for the
//     arrival, so that notice is lost.
// Its kind mode answers as a forgiving camera would in those states.
// It is the device side only: SimulatorTransport puts it behind the UsbTransport interface, and
// a USB emulation can put it behind a real stack. Thread-safe; time runs on the given clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera_sim/camera_raw_dump.h"
#include "common/platform/services.h"
#include "flasher/brn/file_roles.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

enum class CameraMode { kStrict, kKind };
// "strict" or "kind".
const char* CameraModeName(CameraMode mode);
// The mode of that name (any case), if there is one.
std::optional<CameraMode> CameraModeNamed(std::string_view name);

struct CameraConfig {
  CameraMode mode = CameraMode::kStrict;
  uint8_t isp_state = 0;   // at power-on: 0 wants parameter file and core, 1 or 2 the core only
  uint8_t core_state = 3;  // reported once the ISP core runs
  uint16_t vendor_id = 0x04FC;  // the ids it answers under on the bus
  uint16_t product_id = 0x0960;
  uint32_t param_address = 0x00001000;  // where state 0 wants its parameter file
  uint32_t core_address = 0x00020000;   // where the core must be; reported with states 1 and 2
  uint32_t core_least_size = kCoreLeastSize;  // a core of plausible size, no less and no more
  uint32_t core_most_size = kCoreMostSize;
  uint32_t dram_address = 0x00400000;     // what a burn takes when no firmware setup named another
  uint32_t firmware_block_size = 256;     // unit of FirmwareSetup's block count
  uint32_t single_file_block_size = 128;  // unit of WriteSetup's block count
  uint32_t read_address = 0x00800000;     // where a prepared image is read from
  // Off the bus while restarting into the core (kind mode; a strict camera is back at once).
  std::chrono::milliseconds restart_time{3000};
  std::chrono::milliseconds burn_time{12000};
  std::chrono::milliseconds prepare_time{2000};
  std::array<uint8_t, 8> ap_version{2, 1, 0, 7, 0, 0, 0, 0};
  std::array<uint8_t, 8> fw_version{1, 0, 3, 9, 0, 0, 0, 0};
  std::array<uint8_t, 8> isp_version{3, 2, 1, 0, 0, 0, 0, 0};  // GetVersion 1 once the core runs
  std::array<uint8_t, 6> customer_version{5, 5, 2, 0, 0, 0};
  uint64_t memory_size = 256ull * 1024 * 1024;  // larger announced transfers are refused
  // What its storage holds before anything is burnt (a BRN file, as burnt).
  std::vector<uint8_t> factory_firmware;
  // Given back as it is for the resource image; empty: the same as the firmware image.
  std::vector<uint8_t> resource_image;
  RawDumpOptions raw_dump;  // the form of the firmware image's read-back
};

// Fault switches; all off by default.
struct CameraFaults {
  bool control_fails = false;                 // every control request stalls
  std::set<uint8_t> failing_requests;         // these request codes stall
  bool busy = false;                          // GetStatus 0 reports busy
  bool no_storage = false;                    // GetStatus 4 reports no storage
  bool never_done = false;                    // the done flag never comes
  std::optional<uint8_t> done_byte;           // answered as the done byte instead of the real one
  std::optional<size_t> control_reply_limit;  // control replies carry at most this many bytes
  uint32_t hanging_reads = 0;  // the next so many bulk reads hang for `read_hang` first
  std::chrono::milliseconds read_hang{7000};
  std::optional<size_t> short_read;  // a bulk read delivers at most this many bytes
  bool bulk_write_fails = false;
  std::optional<size_t> short_write;             // a bulk write takes at most this many bytes
  std::optional<uint32_t> reported_read_length;  // GetReadInfo reports this length
  // The camera leaves the bus after this many further bulk bytes (in the middle of a transfer).
  std::optional<uint64_t> leave_bus_after;
  uint32_t not_ready_requests = 0;  // the next so many control requests stall (just back)
  bool silent_bulk_in = false;      // bulk reads never answer: `read_hang`, then time-out
  bool no_return = false;           // stays off the bus after its restart
  std::optional<std::chrono::milliseconds> return_after;  // instead of the configured restart
  bool return_under_other_id = false;  // comes back from its restart as OtherProductId()
  bool flip_read_back_byte = false;    // one byte of each firmware read-back differs, another
                                       // each time
  uint32_t cut_read_back = 0;          // the firmware read-back lacks its last so many bytes
};

// The faults that tests, the demo (`[Simulator] Fault=`) and `ostrel-cli --simulate --fault`
// select by name: stall, short-reply, silent-bulk, no-return, slow-return, other-id, flip-byte,
// truncated-readback.
std::vector<std::string> CameraFaultNames();
// Switches the named fault on in `faults`; false for an unknown name.
bool SetCameraFault(std::string_view name, CameraFaults& faults);
// The product id a camera with `product_id` comes back under with the `other-id` fault.
inline constexpr uint16_t OtherProductId(uint16_t product_id) {
  return static_cast<uint16_t>(product_id + 1);
}
// The `slow-return` fault's time off the bus: longer than any wait of the flasher.
inline constexpr std::chrono::milliseconds kSlowReturn{10 * 60 * 1000};

// One request as the camera saw it. Equality ignores `at`.
struct CameraRequest {
  enum class Kind { kControlOut, kControlIn, kBulkOut, kBulkIn };
  Kind kind = Kind::kControlOut;
  uint8_t request = 0;
  uint16_t index = 0;
  uint16_t value = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;        // data sent with a control request; bulk data is not kept here
  std::chrono::milliseconds at{0};  // clock time since the camera was made
  bool operator==(const CameraRequest& other) const;
};
std::string ToString(const CameraRequest& request);

class SimulatedCamera {
 public:
  SimulatedCamera(platform::Clock& clock, CameraConfig config = {});
  SimulatedCamera(const SimulatedCamera&) = delete;
  SimulatedCamera& operator=(const SimulatedCamera&) = delete;

  // --- The bus side, used by the transport (or a USB emulation).
  // True while on the bus; lets a finished restart bring the camera back (and announce it).
  bool Present();
  // Changes each time the camera comes onto the bus; a pipe opened before is dead after.
  uint64_t Attachment() const;
  // The vendor and product id it answers under now.
  std::pair<uint16_t, uint16_t> Ids() const;
  TransferResult HandleControl(TransferDirection direction, uint8_t request, uint16_t value,
                               uint16_t index, std::span<uint8_t> data);
  TransferResult HandleBulkOut(std::span<const uint8_t> data);
  TransferResult HandleBulkIn(std::span<uint8_t> data);
  // Runs when the camera comes onto the bus (outside the camera's lock).
  void SetArrivalHandler(std::function<void()> on_arrival);
  // Lets time-driven events happen (the end of a restart); the transport's service calls it.
  void Service();
  // When the next time-driven event is due (the end of a restart), if one is.
  std::optional<std::chrono::steady_clock::time_point> NextEvent() const;

  // --- The test's side.
  void Plug();    // onto the bus (a notice follows)
  void Unplug();  // off the bus at once
  void UpdateFaults(const std::function<void(CameraFaults&)>& change);
  void UpdateConfig(const std::function<void(CameraConfig&)>& change);

  std::vector<CameraRequest> Requests() const;
  // Only the control requests (the command sequence), in order.
  std::vector<CameraRequest> ControlRequests() const;
  void ClearRequests();

  uint8_t isp_state() const;
  bool powered_down() const;
  int arrivals() const;  // times the camera came onto the bus
  // The bytes of the last transfer into memory that started at `address` (what later transfers
  // overwrote of them changed with them).
  std::optional<std::vector<uint8_t>> Memory(uint32_t address) const;
  struct FirmwareSetup {
    uint32_t dram_address = 0, rom_address = 0, sector_address = 0, blocks = 0;
  };
  std::optional<FirmwareSetup> last_firmware_setup() const;
  std::optional<uint32_t> rom_address() const;
  // The image burnt at `rom_address`, block fill included.
  std::optional<std::vector<uint8_t>> Storage(uint32_t rom_address) const;
  std::optional<std::vector<uint8_t>> single_file_image() const;

 private:
  enum class Incoming { kDownload, kFirmware, kSingleFile };
  struct PendingOut {
    Incoming kind;
    uint32_t address;
    uint64_t expected;
    std::vector<uint8_t> received;
  };
  struct PendingIn {
    uint32_t address;
    uint32_t length;
    uint32_t offset;
  };

  bool RunningCore() const { return isp_state_ > 2; }
  bool Strict() const { return config_.mode == CameraMode::kStrict; }
  // Where FirmwareSetup put the image last, else the configured DRAM address.
  uint32_t DramAddressLocked() const;
  // Where a prepared image is read from.
  uint32_t ReadAddressLocked() const;
  bool DoneLocked() const;
  // Brings the camera back after a restart when due; true when it arrived.
  bool UpdateLocked();
  void LeaveBusLocked();
  bool ArriveLocked();
  void Announce(bool arrived);
  void LogLocked(CameraRequest::Kind kind, uint8_t request, uint16_t index, uint16_t value,
                 uint32_t length, std::span<const uint8_t> data);
  std::chrono::milliseconds SinceStart() const;
  TransferResult ControlLocked(TransferDirection direction, uint8_t request, uint16_t value,
                               uint16_t index, std::span<uint8_t> data);
  TransferResult Reply(std::span<uint8_t> out, std::span<const uint8_t> reply) const;
  void FinishIncomingLocked();
  void StoreLocked(uint32_t address, std::vector<uint8_t> bytes);
  // A core of plausible size at the core address, and the parameter file where wanted.
  bool CoreLoadedLocked() const;
  // The raw dump of `burnt` as the camera hands it out (read-back faults applied).
  std::vector<uint8_t> ReadBackLocked(const std::vector<uint8_t>& burnt);
  std::vector<uint8_t> FirmwareReadBackLocked();

  // How many of `wanted` bulk bytes move before the camera leaves the bus.
  size_t BulkAllowanceLocked(size_t wanted);

  platform::Clock& clock_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  CameraConfig config_;
  CameraFaults faults_;
  std::function<void()> on_arrival_;

  bool present_ = true;
  bool powered_down_ = false;
  uint64_t attachment_ = 1;
  int arrivals_ = 0;
  std::optional<std::chrono::steady_clock::time_point> back_at_;
  uint8_t isp_state_;
  std::optional<PendingOut> pending_out_;
  std::optional<PendingIn> pending_in_;
  std::map<uint32_t, std::vector<uint8_t>> memory_;
  uint16_t product_id_;
  std::optional<FirmwareSetup> firmware_setup_;
  std::optional<uint32_t> rom_address_;
  bool rom_address_set_ = false;  // since the last burn
  std::map<uint32_t, std::vector<uint8_t>> storage_;
  std::optional<uint32_t> last_burnt_at_;
  std::optional<uint32_t> last_received_at_;  // address of the last image received
  uint64_t flipped_reads_ = 0;
  std::optional<std::vector<uint8_t>> single_file_image_;
  std::optional<std::chrono::steady_clock::time_point> work_done_at_;
  std::vector<uint8_t> ready_image_;
  // Where a firmware image was received that no burn has taken and no read-out overwritten.
  std::optional<uint32_t> received_image_at_;
  std::vector<CameraRequest> log_;
};

}  // namespace ostrel
