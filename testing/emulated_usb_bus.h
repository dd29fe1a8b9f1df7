// Simulated cameras behind an emulated kernel USB layer, so that the unchanged libusb and the
// libusb transport on it can be tested without hardware. A umockdev test bed provides /sys and
// /dev (the process must run under umockdev-wrapper); each camera on the bus is a USB device with
// the camera's ids, one interface with one bulk-in and one bulk-out endpoint, and a usbdevfs
// ioctl handler that hands every URB to the SimulatedCamera and returns its answers.
//
// A camera that leaves the bus (restart into its ISP core, power-down, unplug) leaves the test
// bed with a "remove" event; when it comes back it is added again under a new device number with
// an "add" event, which libusb's hot-plug monitor picks up as on a real machine.
//
// Create the bus before the first libusb context of the process and destroy it after the last.
// The ioctl handler runs on umockdev's worker thread and never calls libusb.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_sim/simulated_camera.h"
#include "common/platform/services.h"

struct _UMockdevTestbed;

namespace testing_support {

// usbfs capability bits (USBDEVFS_CAP_*) that decide how libusb splits bulk transfers.
inline constexpr uint32_t kUsbfsCapZeroPacket = 0x01;
inline constexpr uint32_t kUsbfsCapBulkContinuation = 0x02;
inline constexpr uint32_t kUsbfsCapNoPacketSizeLimit = 0x04;
inline constexpr uint32_t kUsbfsCapScatterGather = 0x08;
// A modern kernel: every bulk transfer is one URB.
inline constexpr uint32_t kWholeTransfers = kUsbfsCapZeroPacket | kUsbfsCapBulkContinuation |
                                            kUsbfsCapNoPacketSizeLimit | kUsbfsCapScatterGather;
// No scatter-gather: libusb splits bulk transfers into 16 KiB URBs with bulk continuation.
inline constexpr uint32_t kSplitTransfers = kUsbfsCapZeroPacket | kUsbfsCapBulkContinuation;

// Endpoints of the emulated camera.
inline constexpr uint8_t kEmulatedBulkIn = 0x81;
inline constexpr uint8_t kEmulatedBulkOut = 0x02;

// One URB as the emulated kernel received it.
struct SubmittedUrb {
  uint8_t type = 0;          // USBDEVFS_URB_TYPE_*
  uint8_t endpoint = 0;      // 0 for control
  uint32_t flags = 0;        // USBDEVFS_URB_*
  uint32_t length = 0;       // buffer length (a control URB's includes the 8-byte setup packet)
  uint8_t request_type = 0;  // bmRequestType of a control URB
  bool operator==(const SubmittedUrb&) const = default;
};

class EmulatedUsbBus {
 public:
  // True when the process runs under umockdev-wrapper.
  static bool Available();

  EmulatedUsbBus(platform::Clock& clock, uint32_t capabilities, uint16_t vendor_id,
                 uint16_t product_id);
  ~EmulatedUsbBus();
  EmulatedUsbBus(const EmulatedUsbBus&) = delete;
  EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

  // A new camera, plugged in after those already there (next port, next device number), under
  // the bus's ids (after a restart it may answer under others: SimulatedCamera::Ids()).
  ostrel::SimulatedCamera& AddCamera(ostrel::CameraConfig config = {});
  ostrel::SimulatedCamera& camera(size_t i = 0);
  size_t camera_count() const;

  void Plug(ostrel::SimulatedCamera& camera);
  void Unplug(ostrel::SimulatedCamera& camera);
  // Lets time-driven camera events happen (the end of a restart) and puts the bus in line.
  void Service();
  // The device number `camera` has on the bus now; 0 while it is off the bus.
  int DeviceNumber(ostrel::SimulatedCamera& camera);

  std::vector<SubmittedUrb> Urbs() const;
  void ClearUrbs();
  // The endpoints whose halt the host cleared, in order.
  std::vector<uint8_t> ClearedHalts() const;
  // ioctls the emulation does not know, with their request numbers in hex; empty when libusb
  // stayed within what the emulation covers.
  std::vector<std::string> UnknownIoctls() const;

  struct Device;   // one attachment of a camera to the bus
  struct Handler;  // the usbdevfs emulation, shared with umockdev's worker thread

 private:
  struct Slot;
  void Reconcile(Slot& slot);
  void AttachLocked(Slot& slot);
  void DetachLocked(Slot& slot);
  void BusThread();

  platform::Clock& clock_;
  const uint32_t capabilities_;
  const uint16_t vendor_id_;
  const uint16_t product_id_;
  ::_UMockdevTestbed* testbed_ = nullptr;
  std::string root_;
  std::shared_ptr<Handler> handler_;

  // Held while the test bed's devices change; never held by the worker thread.
  mutable std::mutex bus_mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int next_device_number_ = 2;                    // 1 is the root hub's
  std::vector<std::unique_ptr<Device>> devices_;  // every attachment so far, alive or gone

  std::thread bus_thread_;
};

}  // namespace testing_support
