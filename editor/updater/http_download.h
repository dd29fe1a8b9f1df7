// Web download through libcurl: https only (plain http to loopback on request), a connect and a
// total time-out, a redirect limit and a size limit. A failed download leaves no file behind.
#pragma once

#include <cstdint>
#include <string>

#include "editor/updater/updater_settings.h"

namespace updater {

// Result codes: 0 success, otherwise libcurl's code (22 for an HTTP error status, 47 for too
// many redirects, 63 for a body over the limit, 1 for a refused protocol, 18 for a truncated
// body, 28 for a time-out, 7 for a server that does not answer).
int DownloadToFile(const std::string& url, const std::string& path, uint64_t max_bytes,
                   const TransferLimits& limits, std::string* error = nullptr);
int DownloadToString(const std::string& url, std::string* body, uint64_t max_bytes,
                     const TransferLimits& limits, std::string* error = nullptr);

}  // namespace updater
