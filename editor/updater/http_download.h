// Web download through libcurl: https only (plain http to loopback on request), a connect and a
// total time-out, a redirect limit and a size limit. A failed download leaves no file behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/platform/services.h"
#include "editor/updater/updater_settings.h"

namespace updater {

// What a caller may watch and steer during one transfer (all optional).
struct TransferControl {
  // Measures the speed floor of the limits; without a clock there is no floor.
  const platform::Clock* clock = nullptr;
  // Called on the transfer's thread with the bytes so far and the announced total (0 = unknown).
  std::function<void(uint64_t received, uint64_t total)> progress;
  // Set from any thread to stop the transfer.
  const std::atomic<bool>* cancel = nullptr;
};

// Result codes of our own, beside libcurl's.
inline constexpr int kTransferCancelled = 1001;
inline constexpr int kTransferTooSlow = 1002;
// libcurl's code for a body over the limit; the reason then names the bound.
inline constexpr int kTransferTooLarge = 63;

// Result codes: 0 success, kTransferCancelled, kTransferTooSlow, otherwise libcurl's code (22
// for an HTTP error status, 47 for too many redirects, 63 for a body over the limit, 1 for a
// refused protocol, 18 for a truncated body, 28 for a time-out, 7 for a server that does not
// answer, 23 for a file that cannot be written). `error` gets the reason in English.
int DownloadToFile(const std::string& url, const std::string& path, uint64_t max_bytes,
                   const TransferLimits& limits, std::string* error = nullptr,
                   const TransferControl& control = {});
int DownloadToString(const std::string& url, std::string* body, uint64_t max_bytes,
                     const TransferLimits& limits, std::string* error = nullptr,
                     const TransferControl& control = {});

}  // namespace updater
