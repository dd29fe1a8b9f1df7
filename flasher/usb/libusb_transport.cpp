/*
 * The libusb transport finds the camera by its listed ids among the devices libusb enumerates,
 * opens it into pipes for control and bulk transfers, and watches for cameras arriving. FindCamera
 * takes the matching device with the highest bus and address and counts it as found only if it
 * opens. OpenPipe opens that device again by its path, claims its first interface and wraps the
 * handle in a Pipe. Each arrival notice, from a hot-plug event thread or a polling thread, stamps
 * a time. The next FindCamera then waits out the settle time and grants extra tries to its own
 * search and to the first transfer on the next pipe opened. The state these threads share sits
 * under state_mutex_.
 */
#include "flasher/usb/libusb_transport.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {
namespace libusb_rules {

// Builds bmRequestType from the direction bit, the vendor type and the device recipient: host to
// camera gives 0x00 | 0x40 | 0x00 = 0x40, and camera to host gives 0xC0.
uint8_t ControlRequestType(TransferDirection direction) {
  const uint8_t dir =
      direction == TransferDirection::kCameraToHost ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT;
  return dir | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
}

// Keeps the first bulk endpoint of each direction in descriptor order and skips other transfer
// types. For example, bulk 0x81, bulk 0x02 and bulk 0x83 give in 0x81 and out 0x02. A direction
// with no bulk endpoint stays empty, and Read or Write on it then fails.
EndpointChoice ChooseEndpoints(std::span<const EndpointInfo> endpoints) {
  EndpointChoice choice;
  for (const EndpointInfo& e : endpoints) {
    if ((e.attributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
    auto& slot = (e.address & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN ? choice.bulk_in
                                                                              : choice.bulk_out;
    if (!slot) slot = e.address;
  }
  return choice;
}

// Strictly later, bus first, then address: (2,3) is after (1,9), and (2,5) is after (2,3). Equal
// positions are not after each other.
bool EnumeratedAfter(BusPosition a, BusPosition b) {
  return a.bus != b.bus ? a.bus > b.bus : a.address > b.address;
}

// A camera that is gone or no longer listed maps to kGone. Every other error, including a stall or
// an I/O error, maps to kFailed.
TransferStatus MapError(int libusb_error) {
  switch (libusb_error) {
    case LIBUSB_SUCCESS:
      return TransferStatus::kOk;
    case LIBUSB_ERROR_TIMEOUT:
      return TransferStatus::kTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return TransferStatus::kGone;
    default:
      return TransferStatus::kFailed;
  }
}

// Gives the operator's message for the open errors that a setup step can cure. Any other error
// gives an empty string, which callers treat as nothing to report. The ids are printed as four
// lowercase hex digits each, so vendor 0x12 and product 0xAB give "0012:00ab".
std::string OpenProblemMessage(int libusb_error, uint16_t vendor_id, uint16_t product_id) {
  char id[16];
  std::snprintf(id, sizeof id, "%04x:%04x", vendor_id, product_id);
#ifdef _WIN32
  // libusb opens a device on Windows only through the WinUSB driver.
  const std::string fix =
      " Bind the camera to the WinUSB driver (for example with Zadig: choose the camera " +
      std::string(id) + ", the driver WinUSB, Replace Driver) and plug it in again.";
#else
  const std::string fix = std::string(" Install packaging/linux/") + kUdevRuleFile +
                          " into /etc/udev/rules.d/, run \"sudo udevadm control --reload\" and "
                          "plug the camera in again.";
#endif
  switch (libusb_error) {
#ifdef _WIN32
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return std::string("The camera ") + id + " is connected but has no WinUSB driver." + fix;
#endif
    case LIBUSB_ERROR_ACCESS:
      return std::string("The camera ") + id +
             " is connected but may not be opened (no "
             "permission)." +
             fix;
    case LIBUSB_ERROR_BUSY:
      return std::string("The camera ") + id +
             " is connected but claimed by another driver "
             "or program." +
             fix + " Close other programs that use the camera.";
    default:
      return "";
  }
}

}  // namespace libusb_rules

namespace {

// The path is built from the port chain, so bus 1 with ports 2 and 4 gives "usb:1-2.4". It carries
// no device address, so it stays the same across a replug into the same port. When libusb gives no
// ports, the path falls back to "usb:<bus>:<address>".
std::string PathOf(libusb_device* device) {
  uint8_t ports[8];
  int count = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string path = "usb:" + std::to_string(libusb_get_bus_number(device));
  if (count <= 0) return path + ":" + std::to_string(libusb_get_device_address(device));
  for (int i = 0; i < count; ++i) path += (i ? "." : "-") + std::to_string(ports[i]);
  return path;
}

// The device list, released when it goes out of scope.
class DeviceList {
 public:
  explicit DeviceList(libusb_context* context) {
    // A null context or a failed listing, which returns a negative count, leaves the list empty.
    ssize_t n = context ? libusb_get_device_list(context, &list_) : 0;
    count_ = n > 0 ? static_cast<size_t>(n) : 0;
  }
  ~DeviceList() {
    // The second argument unreferences each device, so the device pointers from devices() are
    // valid only while this list lives.
    if (list_) libusb_free_device_list(list_, 1);
  }
  std::span<libusb_device*> devices() { return {list_, count_}; }

 private:
  libusb_device** list_ = nullptr;
  size_t count_ = 0;
};

// A device whose descriptor cannot be read is never taken for a camera.
bool IsCamera(libusb_device* device, const UsbSettings& settings) {
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
  return settings.IsCameraId(descriptor.idVendor, descriptor.idProduct);
}

UsbId IdsOf(libusb_device* device) {
  // The descriptor is zeroed, so a failed read gives the ids 0:0 instead of stray bytes.
  libusb_device_descriptor descriptor{};
  libusb_get_device_descriptor(device, &descriptor);
  return {descriptor.idVendor, descriptor.idProduct};
}

// Errors of a camera that has just arrived and is not ready yet: udev has not given it to the
// user yet, the kernel still probes it, or it does not answer yet.
bool NotReadyYet(int libusb_error) {
  // Errors in this set are retried after a settle pause while tries remain; any other error ends
  // the attempt at once.
  return libusb_error == LIBUSB_ERROR_ACCESS || libusb_error == LIBUSB_ERROR_BUSY ||
         libusb_error == LIBUSB_ERROR_NOT_FOUND || libusb_error == LIBUSB_ERROR_NO_DEVICE ||
         libusb_error == LIBUSB_ERROR_PIPE || libusb_error == LIBUSB_ERROR_TIMEOUT ||
         libusb_error == LIBUSB_ERROR_IO;
}

}  // namespace

// Owns an open handle whose interface is claimed, and the destructor releases the interface and
// closes the handle. The pipe name fixes the bulk direction: kPipe01 only writes and kPipe00 only
// reads. Either pipe can send control requests.
class LibusbTransport::Pipe : public CameraPipe {
 public:
  Pipe(libusb_device_handle* handle, int interface_number, libusb_rules::EndpointChoice endpoints,
       PipeName name, const UsbSettings& settings, platform::Clock& clock, uint32_t first_tries)
      : handle_(handle),
        interface_(interface_number),
        endpoints_(endpoints),
        name_(name),
        control_timeout_(settings.control_timeout_ms),
        bulk_timeout_(settings.bulk_timeout_ms),
        settle_(settings.settle_ms),
        clock_(clock),
        first_tries_(first_tries) {}
  ~Pipe() override {
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
  }

  TransferResult Control(TransferDirection direction, uint8_t request, uint16_t value,
                         uint16_t index, std::span<uint8_t> data) override {
    // wLength is 16 bits wide, so a larger buffer is refused before the cast would cut it down.
    if (data.size() > 0xFFFF) return {TransferStatus::kFailed, 0};
    // The first request to a camera that has just arrived may find it not ready: a question
    // (never a command, which must not run twice) is asked again after a pause.
    const uint32_t tries = direction == TransferDirection::kCameraToHost ? first_tries_ : 1;
    // Whatever the direction, the first call on a pipe uses up the arrival retries, so later
    // transfers are tried only once.
    first_tries_ = 1;
    for (uint32_t i = 1;; ++i) {
      int r = libusb_control_transfer(handle_, libusb_rules::ControlRequestType(direction), request,
                                      value, index, data.data(), static_cast<uint16_t>(data.size()),
                                      control_timeout_);
      if (r >= 0) return {TransferStatus::kOk, static_cast<size_t>(r)};
      // With first_tries_ at 4, a question is sent up to four times with three pauses between.
      // NO_DEVICE ends at once here, although NotReadyYet counts it.
      if (i >= tries || r == LIBUSB_ERROR_NO_DEVICE || !NotReadyYet(r)) {
        return {libusb_rules::MapError(r), 0};
      }
      clock_.SleepFor(std::chrono::milliseconds(settle_));
    }
  }
  TransferResult Write(std::span<const uint8_t> data) override {
    if (name_ != PipeName::kPipe01 || !endpoints_.bulk_out) return {TransferStatus::kFailed, 0};
    // libusb takes one non-const buffer type for both directions.
    return Bulk(*endpoints_.bulk_out, const_cast<uint8_t*>(data.data()), data.size());
  }
  TransferResult Read(std::span<uint8_t> data) override {
    if (name_ != PipeName::kPipe00 || !endpoints_.bulk_in) return {TransferStatus::kFailed, 0};
    return Bulk(*endpoints_.bulk_in, data.data(), data.size());
  }

 private:
  TransferResult Bulk(uint8_t endpoint, uint8_t* data, size_t length) {
    // libusb takes the length as an int.
    if (length > INT_MAX) return {TransferStatus::kFailed, 0};
    // A bulk transfer also uses up the arrival retries, so a question that comes after it is not
    // retried.
    first_tries_ = 1;
    int moved = 0;
    int r = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &moved,
                                 bulk_timeout_);
    // A stalled endpoint stays halted until the host clears it; clear it now, so that the next
    // operation finds it working without a replug.
    if (r == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, endpoint);
    // Bytes already moved are reported even when the transfer failed, as after a time-out or a
    // stall part way through. The result of clearing the halt is ignored, and the transfer's own
    // error is what is returned.
    return {libusb_rules::MapError(r), static_cast<size_t>(moved > 0 ? moved : 0)};
  }

  libusb_device_handle* handle_;
  int interface_;
  libusb_rules::EndpointChoice endpoints_;
  PipeName name_;
  unsigned control_timeout_;
  unsigned bulk_timeout_;
  uint32_t settle_;
  platform::Clock& clock_;
  uint32_t first_tries_;
};

namespace {
platform::Clock& OrSystemClock(platform::Clock* clock) {
  // One system clock serves every transport that is built without a clock.
  static platform::SystemClock system_clock;
  return clock ? *clock : system_clock;
}
}  // namespace

LibusbTransport::LibusbTransport(const UsbSettings& settings, platform::Clock* clock)
    : settings_(settings), clock_(OrSystemClock(clock)) {
  // When libusb fails to start, the context stays null: FindCamera then reports the problem,
  // WatchArrivals returns null and every device list is empty.
  if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
}

LibusbTransport::~LibusbTransport() {
  if (context_) libusb_exit(context_);
}

void LibusbTransport::NoteArrival() {
  std::lock_guard lock(state_mutex_);
  // A later notice overwrites an earlier one, so the settle time counts from the latest arrival.
  arrived_at_ = clock_.Now();
}

uint32_t LibusbTransport::TriesAfterArrival() {
  std::optional<std::chrono::steady_clock::time_point> arrived;
  {
    std::lock_guard lock(state_mutex_);
    // The swap takes the stamp and clears it, so only the first FindCamera after an arrival waits
    // and gets extra tries. For example, with settle_ms 100 and an arrival 30 ms ago, it sleeps 70
    // ms and returns 1 + arrival_retries.
    arrived.swap(arrived_at_);
  }
  if (!arrived) return 1;
  const auto ready_at = *arrived + std::chrono::milliseconds(settings_.settle_ms);
  const auto now = clock_.Now();
  if (now < ready_at) {
    clock_.SleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(ready_at - now));
  }
  return 1 + settings_.arrival_retries;
}

std::optional<std::string> LibusbTransport::FindOnce(int* error) {
  *error = LIBUSB_ERROR_NOT_FOUND;
  DeviceList list(context_);
  // libusb lists the newest device first; the kernel's numbering (bus, then device address,
  // given out in attach order) is what puts the cameras in an order that means something.
  libusb_device* last = nullptr;
  // Picks the matching device with the highest (bus, address). Among equal positions, the first
  // one listed is kept.
  for (libusb_device* device : list.devices()) {
    if (IsCamera(device, settings_) &&
        (!last || libusb_rules::EnumeratedAfter(
                      {libusb_get_bus_number(device), libusb_get_device_address(device)},
                      {libusb_get_bus_number(last), libusb_get_device_address(last)}))) {
      last = device;
    }
  }
  if (!last) return std::nullopt;
  // A probe, as a camera that is there but cannot be opened does not count as found.
  libusb_device_handle* handle = nullptr;
  *error = libusb_open(last, &handle);
  if (*error != LIBUSB_SUCCESS) {
    const UsbId ids = IdsOf(last);
    const std::string problem =
        libusb_rules::OpenProblemMessage(*error, ids.vendor_id, ids.product_id);
    // Told every time it applies: the operator may have tried again after fixing something else.
    if (!problem.empty()) found_problem_ = problem;
    return std::nullopt;
  }
  // The probe handle is closed at once, and OpenPipe opens the device again.
  libusb_close(handle);
  return PathOf(last);
}

std::optional<std::string> LibusbTransport::FindCamera() {
  if (!context_) {
    ReportProblem("The USB library did not start; no camera can be reached.");
    return std::nullopt;
  }
  const uint32_t tries = TriesAfterArrival();
  {
    std::lock_guard lock(state_mutex_);
    // The tries are stored for the next OpenPipe. A find with no arrival pending stores 1, which
    // cancels any extra tries left over.
    pipe_tries_ = tries;
  }
  for (uint32_t i = 1;; ++i) {
    int error = 0;
    // Cleared on each try, so only the last try's open problem is reported.
    found_problem_.clear();
    std::optional<std::string> found = FindOnce(&error);
    if (found) return found;
    if (i >= tries || !NotReadyYet(error)) {
      // The problem is reported only after the final try, so an open error that clears up during
      // the settle retries is never shown.
      if (!found_problem_.empty()) ReportProblem(found_problem_);
      return std::nullopt;
    }
    clock_.SleepFor(std::chrono::milliseconds(settings_.settle_ms));
  }
}

std::unique_ptr<CameraPipe> LibusbTransport::OpenPipe(const std::string& device_path,
                                                      PipeName pipe) {
  DeviceList list(context_);
  for (libusb_device* device : list.devices()) {
    // Matches by the path FindCamera returned, and also checks the ids.
    if (!IsCamera(device, settings_) || PathOf(device) != device_path) continue;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return nullptr;
    int interface_number = -1;
    std::vector<libusb_rules::EndpointInfo> endpoints;
    // Only the first alternate setting of the first interface is used.
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      const libusb_interface_descriptor& first = config->interface[0].altsetting[0];
      interface_number = first.bInterfaceNumber;
      for (int i = 0; i < first.bNumEndpoints; ++i) {
        endpoints.push_back({first.endpoint[i].bEndpointAddress, first.endpoint[i].bmAttributes});
      }
    }
    // The descriptor is freed here, which is why its endpoints were copied first.
    libusb_free_config_descriptor(config);
    if (interface_number < 0) return nullptr;

    uint32_t tries = 1;
    {
      std::lock_guard lock(state_mutex_);
      // The swap leaves 1 behind, so only the first pipe opened after a find gets the extra tries.
      std::swap(tries, pipe_tries_);
    }
    libusb_device_handle* handle = nullptr;
    int r = LIBUSB_SUCCESS;
    for (uint32_t i = 1;; ++i) {
      r = libusb_open(device, &handle);
      if (r == LIBUSB_SUCCESS) {
        // Auto-detach lets the claim succeed when a kernel driver holds the interface, and libusb
        // reattaches that driver on release.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        r = libusb_claim_interface(handle, interface_number);
        // The handle is closed when the claim fails, so no handle is left open between tries.
        if (r != LIBUSB_SUCCESS) libusb_close(handle);
      }
      if (r == LIBUSB_SUCCESS || i >= tries || !NotReadyYet(r)) break;
      clock_.SleepFor(std::chrono::milliseconds(settings_.settle_ms));
    }
    if (r != LIBUSB_SUCCESS) {
      const UsbId ids = IdsOf(device);
      std::string problem = libusb_rules::OpenProblemMessage(r, ids.vendor_id, ids.product_id);
      // Reported on each failed open, so the operator sees the hint with every attempt.
      if (!problem.empty()) ReportProblem(problem);
      return nullptr;
    }
    {
      std::lock_guard lock(state_mutex_);
      // The polling watch counts this camera as already seen.
      last_used_ = Identity{libusb_get_bus_number(device), libusb_get_device_address(device)};
    }
    return std::make_unique<Pipe>(handle, interface_number,
                                  libusb_rules::ChooseEndpoints(endpoints), pipe, settings_, clock_,
                                  tries);
  }
  return nullptr;
}

std::vector<LibusbTransport::Identity> LibusbTransport::CamerasPresent() {
  std::vector<Identity> present;
  DeviceList list(context_);
  for (libusb_device* device : list.devices()) {
    if (IsCamera(device, settings_)) {
      present.push_back({libusb_get_bus_number(device), libusb_get_device_address(device)});
    }
  }
  return present;
}

// Hot-plug callbacks run on this watch's event thread. `delivery` is held while the callback
// runs and taken by the destructor, so no callback starts after the watch is gone.
class LibusbTransport::HotplugWatch : public ArrivalSubscription {
 public:
  // Registered without the enumerate flag, so devices already present raise no arrival. Matching
  // is on any device, and the camera ids are checked in the callback.
  HotplugWatch(libusb_context* context, const UsbSettings& settings,
               std::function<void()> on_arrival)
      : context_(context), settings_(settings), on_arrival_(std::move(on_arrival)) {
    // Any device, then the camera's ids in the callback: one registration covers the list.
    if (libusb_hotplug_register_callback(
            context_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, static_cast<libusb_hotplug_flag>(0),
            LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &OnEvent,
            this, &handle_) != LIBUSB_SUCCESS) {
      // registered_ stays false and no thread starts, so WatchArrivals falls back to polling and
      // the destructor has nothing to join.
      return;
    }
    registered_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        timeval tv{0, 200000};
        libusb_handle_events_timeout_completed(context_, &tv, nullptr);
      }
    });
  }
  ~HotplugWatch() override {
    {
      std::lock_guard lock(delivery_);
      // stop_ is set under delivery_, so a callback already running finishes first and any later
      // one sees stop_ and does nothing.
      stop_ = true;
    }
    // Deregistration comes before the join, and the event loop notices stop_ within its 200 ms
    // wait.
    if (registered_) libusb_hotplug_deregister_callback(context_, handle_);
    if (thread_.joinable()) thread_.join();
  }
  bool registered() const { return registered_; }

 private:
  static int LIBUSB_CALL OnEvent(libusb_context*, libusb_device* device, libusb_hotplug_event,
                                 void* user) {
    auto* self = static_cast<HotplugWatch*>(user);
    // The camera's ids are checked here because the registration matches any device.
    if (!IsCamera(device, self->settings_)) return 0;
    std::lock_guard lock(self->delivery_);
    if (!self->stop_) self->on_arrival_();
    return 0;
  }

  libusb_context* context_;
  UsbSettings settings_;
  std::function<void()> on_arrival_;
  libusb_hotplug_callback_handle handle_ = 0;
  bool registered_ = false;
  std::atomic<bool> stop_{false};
  std::recursive_mutex delivery_;
  std::thread thread_;
};

// Where the stack has no hot-plug events: looks at the cameras every ArrivalPollMs and tells
// when one appears that was not there before. "Before" starts with the camera last used, not
// with what is present at registration: a camera that restarted faster than one poll (or
// before the registration) is back under a new address and still counts as arrived.
class LibusbTransport::PollingWatch : public ArrivalSubscription {
 public:
  PollingWatch(LibusbTransport& transport, std::function<void()> on_arrival)
      : on_arrival_(std::move(on_arrival)) {
    const auto period = std::chrono::milliseconds(transport.settings_.arrival_poll_ms);
    std::vector<Identity> known;
    {
      std::lock_guard lock(transport.state_mutex_);
      // When a camera was used before, "known" holds only that camera. Any other camera already
      // present, or the same one back under a new address, therefore counts as an arrival.
      if (transport.last_used_) known.push_back(*transport.last_used_);
    }
    if (known.empty()) known = transport.CamerasPresent();
    thread_ = std::thread(
        [this, &transport, period, known, observer = transport.poll_observer_]() mutable {
          std::unique_lock lock(mutex_);
          // The wait returns true once stop_ is set, which ends the loop. Otherwise the loop looks
          // at the bus once every period.
          while (!wake_.wait_for(lock, period, [this] { return stop_; })) {
            const std::vector<Identity> now = transport.CamerasPresent();
            // With known {(1,5)} and now {(1,7)}, a camera has arrived. Known then becomes
            // {(1,7)}, so a camera that stays is announced only once.
            const bool arrived = std::any_of(now.begin(), now.end(), [&](const Identity& c) {
              return std::find(known.begin(), known.end(), c) == known.end();
            });
            // The subscriber runs with mutex_ held, so the destructor waits for a callback that is
            // running.
            if (arrived) on_arrival_();
            known = now;
            if (observer) observer();
          }
        });
  }
  ~PollingWatch() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::function<void()> on_arrival_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

std::unique_ptr<ArrivalSubscription> LibusbTransport::WatchArrivals(
    std::function<void()> on_arrival) {
  if (!context_) return nullptr;
  // Every notice stamps the arrival time before the subscriber runs, so the next FindCamera
  // settles and retries.
  on_arrival = [this, inner = std::move(on_arrival)] {
    NoteArrival();
    inner();
  };
  // Falls back to polling when hot-plug is turned off in the settings, when libusb lacks hot-plug
  // support, or when registration fails.
  if (settings_.hotplug && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
    auto watch = std::make_unique<HotplugWatch>(context_, settings_, on_arrival);
    if (watch->registered()) return watch;
  }
  return std::make_unique<PollingWatch>(*this, std::move(on_arrival));
}

}  // namespace ostrel
