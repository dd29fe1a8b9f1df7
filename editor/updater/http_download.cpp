/*
 * Downloads a URL with libcurl into a file or a string, within a byte bound, a redirect limit,
 * timeouts and an optional speed floor. Both public functions fill a Sink whose write function
 * stores each chunk; Transfer configures the handle, WriteBody enforces the byte bound, and
 * OnProgress reports progress, checks for a cancel and measures speed, recording in a Watch why it
 * stopped things. After the transfer, Transfer turns these flags into one code and message,
 * checking cancel first, then too slow, then too large, then any libcurl failure. DownloadToFile
 * commits its file only when that code is zero, and DownloadToString clears its body on any
 * failure.
 */
#include "editor/updater/http_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/io/checked_io.h"
#include "common/text/ascii.h"

namespace updater {

// Callers may compare the returned code against either name for the "too large" case.
static_assert(kTransferTooLarge == CURLE_FILESIZE_EXCEEDED);

namespace {

// Shared by WriteBody and Transfer: WriteBody counts the bytes and sets too_big, write stores each
// chunk and returns false when it cannot, and Transfer reads both flags once the transfer ends.
struct Sink {
  std::function<bool(const char*, size_t)> write;
  uint64_t max_bytes = 0;
  uint64_t received = 0;
  bool too_big = false;
  std::string write_failed;  // the reason when the body could not be stored
};

// Returning anything other than n makes libcurl stop the transfer. For example, with max_bytes
// 1000 and 900 bytes received, a 200-byte chunk makes 1100, which is over the bound, so the chunk
// is refused and too_big is set.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // A server without Content-Length can still send more than we take.
  if (sink->received + n > sink->max_bytes) {
    sink->too_big = true;
    return 0;
  }
  sink->received += n;
  return sink->write(data, n) ? n : 0;
}

// Prefix matching accepts the whole 127.x.x.x range, the IPv6 loopback, and IPv4-mapped 127
// addresses.
bool IsLoopback(std::string_view ip) {
  return ip.rfind("127.", 0) == 0 || ip == "::1" || ip.rfind("::ffff:127.", 0) == 0;
}

// Before each request (redirects included): plain http only when allowed and only to loopback.
int CheckConnection(void* user, char* primary_ip, char*, int, int) {
  // The handle itself is passed in as the callback data, so the scheme of the current connection
  // can be read.
  CURL* curl = static_cast<CURL*>(user);
  char* scheme = nullptr;
  curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
  // The scheme is compared without regard to case, so any spelling of https passes.
  if (scheme && text::EqualsNoCase(scheme, "https")) return CURL_PREREQFUNC_OK;
  return IsLoopback(primary_ip) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// A function-local static runs curl_global_init exactly once, even when several threads get here
// first.
void GlobalInitOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// The progress callback: reports, hears a cancel and keeps the speed floor.
struct Watch {
  const TransferLimits* limits = nullptr;
  const TransferControl* control = nullptr;
  bool started = false;
  std::chrono::steady_clock::time_point window_start;
  uint64_t window_bytes = 0;
  int stopped = 0;  // kTransferCancelled or kTransferTooSlow once it stopped the transfer
};

// Any nonzero return aborts the transfer; stopped records why, so Transfer can report its own code
// instead of libcurl's abort. Negative counts are reported as zero.
int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* watch = static_cast<Watch*>(user);
  const TransferControl& control = *watch->control;
  const auto got = static_cast<uint64_t>(received < 0 ? 0 : received);
  if (control.progress) control.progress(got, static_cast<uint64_t>(total < 0 ? 0 : total));
  if (control.cancel && control.cancel->load()) {
    watch->stopped = kTransferCancelled;
    return 1;
  }
  // The speed floor is measured in windows. The first call records a baseline; once floor_seconds
  // have passed, the bytes gained must reach the rate times the seconds. For example, at 100 B/s
  // over 10 s the window needs 1000 bytes, so 5000 rising to 5800 fails. It is skipped when there
  // is no clock or floor_seconds is not positive.
  if (control.clock && watch->limits->floor_seconds > 0) {
    const auto now = control.clock->Now();
    if (!watch->started) {
      watch->started = true;
      watch->window_start = now;
      watch->window_bytes = got;
    } else if (now - watch->window_start >= std::chrono::seconds(watch->limits->floor_seconds)) {
      const uint64_t wanted = watch->limits->floor_bytes_per_second *
                              static_cast<uint64_t>(watch->limits->floor_seconds);
      if (got - watch->window_bytes < wanted) {
        watch->stopped = kTransferTooSlow;
        return 1;
      }
      watch->window_start = now;
      watch->window_bytes = got;
    }
  }
  return 0;
}

int Transfer(const std::string& url, Sink& sink, const TransferLimits& limits, std::string* error,
             const TransferControl& control) {
  GlobalInitOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    if (error) *error = "libcurl could not start";
    return CURLE_FAILED_INIT;
  }
  // libcurl writes its error text here; the buffer starts zeroed, so an empty string means libcurl
  // left no message.
  char message[CURL_ERROR_SIZE] = {};
  const char* protocols = limits.allow_plain_http_to_loopback ? "https,http" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirect targets are held to the same protocols as the first request.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // The per-connection check is needed only when plain http is allowed; otherwise the protocol
  // list alone keeps transfers on https.
  if (limits.allow_plain_http_to_loopback) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, CheckConnection);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, curl);
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.total_timeout_seconds);
  // Refuses bodies whose announced size is over the bound; WriteBody catches bodies that announce
  // no size.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
  // HTTP error statuses become failures instead of bodies that get stored.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zelvo-BIN updater");
  Watch watch;
  watch.limits = &limits;
  watch.control = &control;
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
  // Without this, libcurl never calls OnProgress, and neither cancelling nor the speed floor would
  // work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The Watch's reasons are checked first, because libcurl then only reports a callback abort.
  if (watch.stopped == kTransferCancelled) {
    if (error) *error = "cancelled";
    return kTransferCancelled;
  }
  if (watch.stopped == kTransferTooSlow) {
    if (error) {
      *error = "slower than " + std::to_string(limits.floor_bytes_per_second) + " bytes/s for " +
               std::to_string(limits.floor_seconds) + " s";
    }
    return kTransferTooSlow;
  }
  // The refused write from WriteBody reads as a write error to libcurl; it is mapped back to "too
  // large" here.
  if (sink.too_big) code = CURLE_FILESIZE_EXCEEDED;
  if (code == CURLE_FILESIZE_EXCEEDED) {
    // Whether announced or found on the way (the write that stopped it is no failed write).
    if (error)
      *error = "the download is larger than its bound of " + zelvo::io::ByteCount(sink.max_bytes);
    return static_cast<int>(code);
  }
  // A failed store's own reason is preferred, then libcurl's message, then the generic text for
  // the code.
  if (code != CURLE_OK && error) {
    *error = sink.write_failed.empty() ? (message[0] ? message : curl_easy_strerror(code))
                                       : sink.write_failed;
  }
  return static_cast<int>(code);
}

}  // namespace

int DownloadToFile(const std::string& url, const std::string& path, uint64_t max_bytes,
                   const TransferLimits& limits, std::string* error,
                   const TransferControl& control) {
  // Written new beside the target and renamed over it only when the whole body arrived: a
  // link planted at the target is never written through, and a broken transfer leaves nothing.
  zelvo::io::AtomicWriter out;
  // The download fails at once, before any network traffic, when the target cannot be opened.
  if (!out.Open(path, zelvo::io::Symlinks::kRefuse)) {
    if (error) *error = "cannot create " + out.error().Text();
    return CURLE_WRITE_ERROR;
  }
  Sink sink;
  sink.max_bytes = max_bytes;
  // sink is captured by reference so a failed write can leave its reason for Transfer's message.
  sink.write = [&out, &sink](const char* data, size_t n) {
    if (out.Write(data, n)) return true;
    sink.write_failed = "cannot write " + out.error().Text();
    return false;
  };
  int code = Transfer(url, sink, limits, error, control);
  // A transfer can succeed and the final rename still fail, and that is reported as a write error.
  if (code == 0 && !out.Commit()) {
    code = CURLE_WRITE_ERROR;
    if (error) *error = "cannot write " + out.error().Text();
  }
  // Any failure, including a failed commit, discards the partial file.
  if (code != 0) out.Abort();
  return code;
}

int DownloadToString(const std::string& url, std::string* body, uint64_t max_bytes,
                     const TransferLimits& limits, std::string* error,
                     const TransferControl& control) {
  // The body is cleared first and again on failure, so a caller never sees a partial body;
  // appending cannot fail, so only the bound, errors or a cancel stop it.
  body->clear();
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.write = [body](const char* data, size_t n) {
    body->append(data, n);
    return true;
  };
  const int code = Transfer(url, sink, limits, error, control);
  if (code != 0) body->clear();
  return code;
}

}  // namespace updater
