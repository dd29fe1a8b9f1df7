#include "testing/emulated_usb_bus.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

using ostrel::SimulatedCamera;
using ostrel::TransferDirection;
using ostrel::TransferResult;
using ostrel::TransferStatus;

namespace {

constexpr int kBusNumber = 1;

// A submitted URB the emulated kernel holds on to until libusb reaps it.
struct Urb {
  UMockdevIoctlClient* client = nullptr;  // the open file that submitted it (ref held)
  UMockdevIoctlData* data = nullptr;      // the URB struct, resolved (ref held)
  UMockdevIoctlData* buffer = nullptr;    // its buffer, resolved (ref held), or null
  uintptr_t address = 0;                  // the URB's address in the client
  usbdevfs_urb* urb() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
  void Release() {
    if (buffer) g_object_unref(buffer);
    if (data) g_object_unref(data);
    if (client) g_object_unref(client);
    buffer = nullptr;
    data = nullptr;
    client = nullptr;
  }
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// Device descriptor, then the one configuration: one vendor interface with a bulk-in and a
// bulk-out endpoint of 512 bytes (high speed), little-endian as on the wire.
std::vector<uint8_t> Descriptors(uint16_t vendor_id, uint16_t product_id) {
  auto lo = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
  auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  // clang-format off
  return {
      18, 1, 0x00, 0x02, 0, 0, 0, 64, lo(vendor_id), hi(vendor_id), lo(product_id),
          hi(product_id), 0x00, 0x01, 0, 0, 0, 1,                      // device
      9, 2, 32, 0, 1, 1, 0, 0x80, 250,                                  // configuration
      9, 4, 0, 0, 2, 0xFF, 0, 0, 0,                                     // interface
      7, 5, kEmulatedBulkIn, 2, 0x00, 0x02, 0,                          // bulk in
      7, 5, kEmulatedBulkOut, 2, 0x00, 0x02, 0,                         // bulk out
  };
  // clang-format on
}

}  // namespace

// One attachment of a camera: its sysfs device, its node (a FIFO whose readiness tells libusb
// that URBs wait to be reaped) and the URBs in flight. Fields below `mutex` of the handler.
struct EmulatedUsbBus::Device {
  SimulatedCamera* camera = nullptr;
  int device_number = 0;
  uint64_t attachment = 0;
  std::string syspath;
  std::string devnode;
  std::string fifo_path;
  int gate_fd = -1;
  UMockdevIoctlBase* ioctl = nullptr;

  bool gone = false;
  bool gate_closed = false;
  UMockdevIoctlClient* claimed_by = nullptr;
  std::deque<Urb> pending;    // submitted, the camera has not answered
  std::deque<Urb> completed;  // answered, waiting for the reap
  std::vector<Urb> deferred;  // answered as the camera left; completed once it left the bus
  bool halted_in = false;     // after a short or failed URB, until a fresh transfer begins
  bool halted_out = false;
  bool stalled_in = false;  // after a stall, until the host clears the halt
  bool stalled_out = false;
};

struct EmulatedUsbBus::Handler {
  std::mutex mutex;
  uint32_t capabilities = 0;
  std::vector<SubmittedUrb> urbs;
  std::vector<std::string> unknown;
  std::vector<uint8_t> cleared_halts;
  std::condition_variable wake;  // the bus thread waits for cameras that left
  bool left = false;
  bool stop = false;

  // Open the gate (node writable: URBs to reap) or close it. Under `mutex`.
  static void UpdateGate(Device& d) {
    const bool ready = !d.completed.empty();
    char byte = 0;
    if (ready && d.gate_closed) {
      if (read(d.gate_fd, &byte, 1) == 1) d.gate_closed = false;
    } else if (!ready && !d.gate_closed) {
      if (write(d.gate_fd, &byte, 1) == 1) d.gate_closed = true;
    }
  }
};

struct EmulatedUsbBus::Slot {
  std::unique_ptr<SimulatedCamera> camera;
  int port = 0;
  Device* device = nullptr;  // the attachment on the bus now
};

}  // namespace testing_support

// ---- The usbdevfs emulation as a UMockdevIoctlBase subclass.

using testing_support::EmulatedUsbBus;

struct ZelvoUsbfs {
  UMockdevIoctlBase parent;
  EmulatedUsbBus::Device* device;
  EmulatedUsbBus::Handler* handler;
};
struct ZelvoUsbfsClass {
  UMockdevIoctlBaseClass parent_class;
};

G_DEFINE_TYPE(ZelvoUsbfs, zelvo_usbfs, UMOCKDEV_TYPE_IOCTL_BASE)

namespace testing_support {
namespace {

void Complete(UMockdevIoctlClient* client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

// What the camera's answer means on the bus: a completion status, or still pending.
struct Outcome {
  bool pending = false;
  int status = 0;
  int actual = 0;
};

Outcome RunControl(SimulatedCamera& camera, uint8_t* buffer, int length) {
  if (length < 8) return {false, -EINVAL, 0};
  const uint8_t request_type = buffer[0];
  const uint8_t request = buffer[1];
  const uint16_t value = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
  const uint16_t index = static_cast<uint16_t>(buffer[4] | buffer[5] << 8);
  const uint16_t data_length = static_cast<uint16_t>(buffer[6] | buffer[7] << 8);
  if (data_length > length - 8) return {false, -EINVAL, 0};
  // The camera answers vendor requests to the device only; anything else stalls.
  if ((request_type & 0x60) != 0x40 || (request_type & 0x1F) != 0) return {false, -EPIPE, 0};
  const bool in = request_type & 0x80;
  TransferResult r =
      camera.HandleControl(in ? TransferDirection::kCameraToHost : TransferDirection::kHostToCamera,
                           request, value, index, std::span<uint8_t>(buffer + 8, data_length));
  switch (r.status) {
    case TransferStatus::kOk:
      return {false, 0, in ? static_cast<int>(r.moved) : data_length};
    case TransferStatus::kTimeout:
      return {true, 0, 0};
    case TransferStatus::kGone:
      return {false, -ENODEV, 0};
    case TransferStatus::kFailed:
    default:
      return {false, -EPIPE, 0};
  }
}

Outcome RunBulk(SimulatedCamera& camera, bool in, uint32_t flags, uint8_t* buffer, int length) {
  const size_t n = static_cast<size_t>(length);
  TransferResult r = in ? camera.HandleBulkIn(std::span<uint8_t>(buffer, n))
                        : camera.HandleBulkOut(std::span<const uint8_t>(buffer, n));
  const int moved = static_cast<int>(r.moved);
  switch (r.status) {
    case TransferStatus::kOk:
      if (moved < length) {
        // A short packet ends an IN transfer; an OUT endpoint that takes no more just NAKs
        // until the host gives up.
        if (!in) return {true, 0, moved};
        return {false, (flags & USBDEVFS_URB_SHORT_NOT_OK) ? -EREMOTEIO : 0, moved};
      }
      return {false, 0, moved};
    case TransferStatus::kTimeout:  // nothing to send: the host's time-out decides
      return {true, 0, moved};
    case TransferStatus::kGone:
      return {false, -ENODEV, moved};
    case TransferStatus::kFailed:
    default:
      return {false, -EPIPE, moved};
  }
}

void Submit(EmulatedUsbBus::Device& d, EmulatedUsbBus::Handler& h, UMockdevIoctlClient* client,
            UMockdevIoctlData* arg) {
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
  if (!data) {
    g_clear_error(&error);
    Complete(client, -1, EFAULT);
    return;
  }
  Urb u;
  u.client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  u.data = data;
  u.address = data->client_addr;
  usbdevfs_urb* urb = u.urb();
  if (urb->buffer_length > 0) {
    u.buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                           static_cast<gsize>(urb->buffer_length), &error);
    if (!u.buffer) {
      g_clear_error(&error);
      u.Release();
      Complete(client, -1, EFAULT);
      return;
    }
  }
  uint8_t* buffer = u.buffer ? u.buffer->data : nullptr;
  const bool control = urb->type == USBDEVFS_URB_TYPE_CONTROL;
  const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
  const bool in = urb->endpoint & 0x80;

  std::unique_lock lock(h.mutex);
  h.urbs.push_back({urb->type, urb->endpoint, urb->flags,
                    static_cast<uint32_t>(std::max(urb->buffer_length, 0)),
                    static_cast<uint8_t>(control && buffer ? buffer[0] : 0)});
  int refuse = 0;
  if (d.gone) {
    refuse = ENODEV;
  } else if (!control && !bulk) {
    refuse = EINVAL;
  } else if (bulk && urb->endpoint != kEmulatedBulkIn && urb->endpoint != kEmulatedBulkOut) {
    refuse = ENOENT;  // no such endpoint
  }
  bool& halted = in ? d.halted_in : d.halted_out;
  if (!refuse && bulk) {
    // A continuation of a transfer that already ended short or failed is refused, as the
    // kernel does; a new transfer starts afresh.
    if (!(urb->flags & USBDEVFS_URB_BULK_CONTINUATION)) {
      halted = false;
    } else if (halted) {
      refuse = EREMOTEIO;
    }
  }
  if (refuse) {
    lock.unlock();
    u.Release();
    Complete(client, -1, refuse);
    return;
  }
  // URBs of one endpoint complete in order: behind one that waits, the next waits too.
  const bool queued = bulk && std::any_of(d.pending.begin(), d.pending.end(), [&](const Urb& p) {
                        return p.urb()->endpoint == urb->endpoint;
                      });
  if (queued) {
    urb->status = 0;
    urb->actual_length = 0;
    d.pending.push_back(u);
    lock.unlock();
    Complete(client, 0, 0);
    return;
  }
  bool& stalled = in ? d.stalled_in : d.stalled_out;
  const bool was_stalled = bulk && stalled;
  lock.unlock();

  // The camera answers outside the lock: it may take its (virtual) time. A stalled endpoint
  // answers every transfer with a stall until the host clears its halt.
  Outcome outcome = was_stalled ? Outcome{false, -EPIPE, 0}
                    : control   ? RunControl(*d.camera, buffer, urb->buffer_length)
                                : RunBulk(*d.camera, in, urb->flags, buffer, urb->buffer_length);
  const bool left = d.camera->Attachment() != d.attachment;

  lock.lock();
  urb->status = outcome.status;
  urb->actual_length = outcome.actual;
  if (bulk && outcome.status != 0) halted = true;
  if (bulk && outcome.status == -EPIPE) stalled = true;
  if (left) {
    d.gone = true;
    if (outcome.pending) urb->status = -ENODEV;
    d.deferred.push_back(u);
    h.left = true;
    h.wake.notify_all();
  } else if (outcome.pending) {
    d.pending.push_back(u);
  } else {
    d.completed.push_back(u);
    EmulatedUsbBus::Handler::UpdateGate(d);  // before the client can wait for it
  }
  lock.unlock();
  Complete(client, 0, 0);
}

void Reap(EmulatedUsbBus::Device& d, EmulatedUsbBus::Handler& h, UMockdevIoctlClient* client,
          UMockdevIoctlData* arg) {
  std::unique_lock lock(h.mutex);
  auto it = std::find_if(d.completed.begin(), d.completed.end(),
                         [&](const Urb& u) { return u.client == client; });
  if (it == d.completed.end()) {
    EmulatedUsbBus::Handler::UpdateGate(d);
    lock.unlock();
    Complete(client, -1, EAGAIN);
    return;
  }
  Urb u = *it;
  d.completed.erase(it);
  EmulatedUsbBus::Handler::UpdateGate(d);
  lock.unlock();
  GError* error = nullptr;
  UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
  if (!target) {
    g_clear_error(&error);
    u.Release();
    Complete(client, -1, EFAULT);
    return;
  }
  umockdev_ioctl_data_set_ptr(target, 0, u.data);
  Complete(client, 0, 0);
  g_object_unref(target);
  u.Release();
}

void Discard(EmulatedUsbBus::Device& d, EmulatedUsbBus::Handler& h, UMockdevIoctlClient* client,
             UMockdevIoctlData* arg) {
  uintptr_t address = 0;
  std::memcpy(&address, arg->data, sizeof address);
  std::unique_lock lock(h.mutex);
  auto it = std::find_if(d.pending.begin(), d.pending.end(),
                         [&](const Urb& u) { return u.client == client && u.address == address; });
  if (it == d.pending.end()) {
    lock.unlock();
    Complete(client, -1, EINVAL);  // already answered, or unknown
    return;
  }
  Urb u = *it;
  d.pending.erase(it);
  u.urb()->status = -ENOENT;
  d.completed.push_back(u);
  EmulatedUsbBus::Handler::UpdateGate(d);
  lock.unlock();
  Complete(client, 0, 0);
}

// Answers one ioctl of a client of `d`; every request is completed before returning.
void HandleIoctl(EmulatedUsbBus::Device& d, EmulatedUsbBus::Handler& h,
                 UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  bool gone;
  {
    std::lock_guard lock(h.mutex);
    gone = d.gone;
  }
  if (request == USBDEVFS_SUBMITURB) return Submit(d, h, client, arg);
  if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
    return Reap(d, h, client, arg);
  }
  if (request == USBDEVFS_DISCARDURB) return Discard(d, h, client, arg);
  if (gone) return Complete(client, -1, ENODEV);

  if (request == USBDEVFS_GET_CAPABILITIES) {
    UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
    if (!caps) {
      g_clear_error(&error);
      return Complete(client, -1, EFAULT);
    }
    std::memcpy(caps->data, &h.capabilities, sizeof(uint32_t));
    Complete(client, 0, 0);
    g_object_unref(caps);
    return;
  }
  if (request == USBDEVFS_GETDRIVER) return Complete(client, -1, ENODATA);  // no kernel driver
  // No kernel driver is bound, so there is nothing to disconnect.
  if (request == USBDEVFS_IOCTL) return Complete(client, -1, ENODATA);
  if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE ||
      request == USBDEVFS_DISCONNECT_CLAIM) {
    // The interface number leads each of their arguments.
    UMockdevIoctlData* number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error);
    if (!number) {
      g_clear_error(&error);
      return Complete(client, -1, EFAULT);
    }
    unsigned interface_number = 0;
    std::memcpy(&interface_number, number->data, sizeof interface_number);
    g_object_unref(number);
    if (interface_number != 0) return Complete(client, -1, ENOENT);
    std::lock_guard lock(h.mutex);
    if (request != USBDEVFS_RELEASEINTERFACE) {
      if (d.claimed_by && d.claimed_by != client) return Complete(client, -1, EBUSY);
      d.claimed_by = client;
    } else {
      if (d.claimed_by != client) return Complete(client, -1, EINVAL);
      d.claimed_by = nullptr;
    }
    return Complete(client, 0, 0);
  }
  if (request == USBDEVFS_CLEAR_HALT) {
    UMockdevIoctlData* endpoint = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error);
    if (!endpoint) {
      g_clear_error(&error);
      return Complete(client, -1, EFAULT);
    }
    unsigned number = 0;
    std::memcpy(&number, endpoint->data, sizeof number);
    g_object_unref(endpoint);
    std::lock_guard lock(h.mutex);
    (number & 0x80 ? d.stalled_in : d.stalled_out) = false;
    h.cleared_halts.push_back(static_cast<uint8_t>(number));
    return Complete(client, 0, 0);
  }
  {
    char text[64];
    std::snprintf(text, sizeof text, "0x%lx", request);
    std::lock_guard lock(h.mutex);
    h.unknown.push_back(text);
  }
  Complete(client, -1, ENOTTY);
}

// The file was closed: its URBs and its claim go with it.
void ClientVanished(EmulatedUsbBus::Device& d, EmulatedUsbBus::Handler& h,
                    UMockdevIoctlClient* client) {
  std::vector<Urb> dropped;
  {
    std::lock_guard lock(h.mutex);
    for (auto* queue : {&d.pending, &d.completed}) {
      for (auto it = queue->begin(); it != queue->end();) {
        if (it->client == client) {
          dropped.push_back(*it);
          it = queue->erase(it);
        } else {
          ++it;
        }
      }
    }
    if (d.claimed_by == client) d.claimed_by = nullptr;
    EmulatedUsbBus::Handler::UpdateGate(d);
  }
  for (Urb& u : dropped) u.Release();
}

}  // namespace
}  // namespace testing_support

static gboolean zelvo_usbfs_handle_ioctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
  auto* self = reinterpret_cast<ZelvoUsbfs*>(base);
  testing_support::HandleIoctl(*self->device, *self->handler, client);
  return TRUE;
}

static void zelvo_usbfs_client_vanished(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
  auto* self = reinterpret_cast<ZelvoUsbfs*>(base);
  testing_support::ClientVanished(*self->device, *self->handler, client);
}

static void zelvo_usbfs_class_init(ZelvoUsbfsClass* klass) {
  UMockdevIoctlBaseClass* base = reinterpret_cast<UMockdevIoctlBaseClass*>(klass);
  base->handle_ioctl = zelvo_usbfs_handle_ioctl;
  base->client_vanished = zelvo_usbfs_client_vanished;
}

static void zelvo_usbfs_init(ZelvoUsbfs* self) {
  self->device = nullptr;
  self->handler = nullptr;
}

namespace testing_support {

bool EmulatedUsbBus::Available() {
  // umockdev_in_mock_environment() only answers once a test bed exists; the wrapper's preload
  // is what counts here.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "libumockdev-preload");
}

EmulatedUsbBus::EmulatedUsbBus(platform::Clock& clock, uint32_t capabilities, uint16_t vendor_id,
                               uint16_t product_id)
    : clock_(clock),
      capabilities_(capabilities),
      vendor_id_(vendor_id),
      product_id_(product_id),
      handler_(std::make_shared<Handler>()) {
  if (!Available()) throw std::runtime_error("the emulated USB bus needs umockdev-wrapper");
  handler_->capabilities = capabilities_;
  testbed_ = umockdev_testbed_new();
  if (!umockdev_in_mock_environment()) {
    g_object_unref(testbed_);
    throw std::runtime_error("umockdev's preload library is not active");
  }
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
  // libusb looks for /sys/bus/usb/devices once, when its first context starts.
  std::filesystem::create_directories(root_ + "/sys/bus/usb/devices");
  bus_thread_ = std::thread([this] { BusThread(); });
}

EmulatedUsbBus::~EmulatedUsbBus() {
  {
    std::lock_guard lock(handler_->mutex);
    handler_->stop = true;
  }
  handler_->wake.notify_all();
  bus_thread_.join();
  for (auto& d : devices_) {
    GError* error = nullptr;
    if (!umockdev_testbed_detach_ioctl(testbed_, d->devnode.c_str(), &error)) {
      g_clear_error(&error);
    }
    g_object_unref(d->ioctl);
    std::lock_guard lock(handler_->mutex);
    for (auto* queue : {&d->pending, &d->completed}) {
      for (Urb& u : *queue) u.Release();
    }
    for (Urb& u : d->deferred) u.Release();
    if (d->gate_fd >= 0) close(d->gate_fd);
  }
  g_object_unref(testbed_);
}

void EmulatedUsbBus::BusThread() {
  std::unique_lock lock(handler_->mutex);
  for (;;) {
    handler_->wake.wait(lock, [this] { return handler_->stop || handler_->left; });
    if (handler_->stop) return;
    handler_->left = false;
    lock.unlock();
    {
      std::lock_guard bus(bus_mutex_);
      for (auto& slot : slots_) Reconcile(*slot);
    }
    lock.lock();
  }
}

SimulatedCamera& EmulatedUsbBus::AddCamera(ostrel::CameraConfig config) {
  std::lock_guard bus(bus_mutex_);
  auto slot = std::make_unique<Slot>();
  config.vendor_id = vendor_id_;
  config.product_id = product_id_;
  slot->camera = std::make_unique<SimulatedCamera>(clock_, std::move(config));
  slot->port = static_cast<int>(slots_.size()) + 1;
  slots_.push_back(std::move(slot));
  Reconcile(*slots_.back());
  return *slots_.back()->camera;
}

SimulatedCamera& EmulatedUsbBus::camera(size_t i) {
  std::lock_guard bus(bus_mutex_);
  return *slots_.at(i)->camera;
}

size_t EmulatedUsbBus::camera_count() const {
  std::lock_guard bus(bus_mutex_);
  return slots_.size();
}

void EmulatedUsbBus::Plug(SimulatedCamera& camera) {
  std::lock_guard bus(bus_mutex_);
  camera.Plug();
  for (auto& slot : slots_) {
    if (slot->camera.get() == &camera) Reconcile(*slot);
  }
}

void EmulatedUsbBus::Unplug(SimulatedCamera& camera) {
  std::lock_guard bus(bus_mutex_);
  camera.Unplug();
  for (auto& slot : slots_) {
    if (slot->camera.get() == &camera) Reconcile(*slot);
  }
}

void EmulatedUsbBus::Service() {
  std::lock_guard bus(bus_mutex_);
  for (auto& slot : slots_) Reconcile(*slot);
}

int EmulatedUsbBus::DeviceNumber(SimulatedCamera& camera) {
  std::lock_guard bus(bus_mutex_);
  for (auto& slot : slots_) {
    if (slot->camera.get() == &camera) return slot->device ? slot->device->device_number : 0;
  }
  return 0;
}

std::vector<SubmittedUrb> EmulatedUsbBus::Urbs() const {
  std::lock_guard lock(handler_->mutex);
  return handler_->urbs;
}

void EmulatedUsbBus::ClearUrbs() {
  std::lock_guard lock(handler_->mutex);
  handler_->urbs.clear();
}

std::vector<uint8_t> EmulatedUsbBus::ClearedHalts() const {
  std::lock_guard lock(handler_->mutex);
  return handler_->cleared_halts;
}

std::vector<std::string> EmulatedUsbBus::UnknownIoctls() const {
  std::lock_guard lock(handler_->mutex);
  return handler_->unknown;
}

void EmulatedUsbBus::Reconcile(Slot& slot) {
  const bool present = slot.camera->Present();
  const uint64_t attachment = slot.camera->Attachment();
  if (slot.device && (!present || slot.device->attachment != attachment)) DetachLocked(slot);
  if (present && !slot.device) AttachLocked(slot);
}

void EmulatedUsbBus::AttachLocked(Slot& slot) {
  auto d = std::make_unique<Device>();
  d->camera = slot.camera.get();
  d->attachment = slot.camera->Attachment();
  d->device_number = next_device_number_++;
  char node[64], sysname[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", kBusNumber, d->device_number);
  std::snprintf(sysname, sizeof sysname, "%d-%d", kBusNumber, slot.port);
  d->devnode = node;
  d->syspath = std::string("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + sysname;
  d->fifo_path = root_ + node;

  // The node and its handler are in place before the "add" event announces the device, so
  // whoever reacts to the event finds a working device. The node is a FIFO with one slot:
  // one byte in it means "nothing to reap", so libusb's poll sleeps instead of spinning.
  std::filesystem::create_directories(std::filesystem::path(d->fifo_path).parent_path());
  unlink(d->fifo_path.c_str());
  if (mkfifo(d->fifo_path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  d->gate_fd = open(d->fifo_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (d->gate_fd < 0 || fcntl(d->gate_fd, F_SETPIPE_SZ, 4096) < 0) {
    throw std::runtime_error("the device node's FIFO does not open");
  }
  {
    std::lock_guard lock(handler_->mutex);
    Handler::UpdateGate(*d);
  }
  auto* ioctl = static_cast<ZelvoUsbfs*>(g_object_new(zelvo_usbfs_get_type(), nullptr));
  ioctl->device = d.get();
  ioctl->handler = handler_.get();
  d->ioctl = &ioctl->parent;
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node, d->ioctl, &error)) {
    std::string what = error ? error->message : "attach_ioctl failed";
    g_clear_error(&error);
    throw std::runtime_error(what);
  }

  // The ids the camera answers under now (another after its restart with the other-id fault).
  const std::pair<uint16_t, uint16_t> ids = slot.camera->Ids();
  char record[2048];
  std::snprintf(record, sizeof record,
                "P: %s\n"
                "E: DEVNAME=%s\n"
                "E: DEVTYPE=usb_device\n"
                "E: SUBSYSTEM=usb\n"
                "E: BUSNUM=%03d\n"
                "E: DEVNUM=%03d\n"
                "E: PRODUCT=%x/%x/100\n"
                "A: busnum=%d\\n\n"
                "A: devnum=%d\\n\n"
                "A: speed=480\\n\n"
                "A: bConfigurationValue=1\\n\n"
                "A: bNumConfigurations=1\\n\n"
                "A: idVendor=%04x\\n\n"
                "A: idProduct=%04x\\n\n"
                "H: descriptors=%s\n",
                d->syspath.c_str() + 4, node, kBusNumber, d->device_number, ids.first, ids.second,
                kBusNumber, d->device_number, ids.first, ids.second,
                Hex(Descriptors(ids.first, ids.second)).c_str());
  if (!umockdev_testbed_add_from_string(testbed_, record, &error)) {
    std::string what = error ? error->message : "add_from_string failed";
    g_clear_error(&error);
    throw std::runtime_error(what);
  }
  slot.device = d.get();
  devices_.push_back(std::move(d));
}

void EmulatedUsbBus::DetachLocked(Slot& slot) {
  Device& d = *slot.device;
  slot.device = nullptr;
  // The "remove" event while the uevent file still names the node; then the device goes.
  umockdev_testbed_uevent(testbed_, d.syspath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, d.syspath.c_str());
  unlink(d.fifo_path.c_str());
  // What was in flight ends now: answered URBs as answered, waiting ones with "no device".
  std::lock_guard lock(handler_->mutex);
  d.gone = true;
  for (Urb& u : d.deferred) d.completed.push_back(u);
  d.deferred.clear();
  for (Urb& u : d.pending) {
    u.urb()->status = -ENODEV;
    d.completed.push_back(u);
  }
  d.pending.clear();
  Handler::UpdateGate(d);
}

}  // namespace testing_support
