/*
 * Writes and reads traces. EventJson turns each exchange into one JSON object per line,
 * TraceWriter appends those lines, and ParseTrace turns such text back into a header and a list of
 * events. Data larger than kInlineLimit goes to a side file, stored once per SHA-256 and reached
 * by offset. ReadTrace loads that side file whole so ParseTrace can slice it and check each slice
 * against its digest. The writer's mutex guards its files, step counter and error text, so events
 * from several threads are numbered in the order they are written. After its first failure the
 * writer writes nothing more and keeps that first error.
 */
#include "flasher/trace/trace_file.h"

#include <cerrno>
#include <cstring>

#include "common/hash/sha256.h"
#include "common/io/checked_io.h"

namespace ostrel::trace {

namespace {

// These are the upper bounds passed to the whole-file reads in ReadTrace: 512 MiB for the trace
// text and 8 GiB for the bulk file.
constexpr uint64_t kMaxTraceText = 512ull << 20;
constexpr uint64_t kMaxBulkFile = 8ull << 30;

// Gives lowercase hex with a 0x prefix and no padding, e.g. 112 becomes "0x70". A 32-bit value
// needs at most 11 characters with the terminator, which fits the 16-byte buffer.
std::string Hex(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", n);
  return buf;
}

// These are the "ev" names that ParseTrace compares against. The "?" fallback is reached only by a
// value outside the enumerators.
const char* KindName(EventKind kind) {
  switch (kind) {
    case EventKind::kFind:
      return "find";
    case EventKind::kOpen:
      return "open";
    case EventKind::kControl:
      return "control";
    case EventKind::kBulk:
      return "bulk";
    case EventKind::kArrival:
      return "arrival";
  }
  return "?";
}

// Only the camera-to-host direction reads as "in", and ParseTrace maps the two names back the same
// way.
const char* DirectionName(TransferDirection d) {
  return d == TransferDirection::kCameraToHost ? "in" : "out";
}

// A number written either as JSON number or as "0x.." text, within `max`.
std::optional<uint64_t> Unsigned(const Json& line, std::string_view key, uint64_t max) {
  const Json* j = line.Find(key);
  if (!j) return std::nullopt;
  uint64_t n = 0;
  if (j->type() == Json::Type::kNumber) {
    // A negative JSON number is refused instead of being wrapped into a huge unsigned value.
    if (j->number() < 0) return std::nullopt;
    n = static_cast<uint64_t>(j->number());
  } else if (j->type() == Json::Type::kString) {
    const std::string& s = j->string();
    // A hex string needs "0x" or "0X" and then 1 to 16 digits, so it always fits in 64 bits before
    // the `max` check. "0x" alone, or 17 or more digits, is refused.
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() > 18) {
      return std::nullopt;
    }
    for (size_t i = 2; i < s.size(); ++i) {
      const char c = s[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      // For example, "0x1F" gives 1*16 + 15 = 31.
      n = n * 16 + static_cast<uint64_t>(d);
    }
  } else {
    return std::nullopt;
  }
  // The range check applies to both forms: request "0x100" against a max of 0xFF fails.
  if (n > max) return std::nullopt;
  return n;
}

// Inverts StatusName by trying each of the four statuses in turn. Any name StatusName does not
// produce yields nullopt.
std::optional<TransferStatus> StatusFrom(std::string_view name) {
  for (TransferStatus s : {TransferStatus::kOk, TransferStatus::kFailed, TransferStatus::kTimeout,
                           TransferStatus::kGone}) {
    if (name == StatusName(s)) return s;
  }
  return std::nullopt;
}

}  // namespace

const char* StatusName(TransferStatus status) {
  switch (status) {
    case TransferStatus::kOk:
      return "ok";
    case TransferStatus::kFailed:
      return "failed";
    case TransferStatus::kTimeout:
      return "timeout";
    case TransferStatus::kGone:
      return "gone";
  }
  return "?";
}

// Any pipe other than kPipe01 prints as kPipe00Name.
const char* PipeText(PipeName pipe) {
  return pipe == PipeName::kPipe01 ? kPipe01Name : kPipe00Name;
}

// Writes two lowercase digits per byte, high nibble first: {0x0a, 0xff} gives "0aff". An empty
// vector gives an empty string.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Accepts either case. An odd length or any non-hex character yields nullopt, while an empty
// string yields an empty vector.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

// The hex digest returned here is the text that Write stores and that ParseTrace compares in
// `sha256`.
std::string Sha256Of(const std::vector<uint8_t>& bytes) {
  return zelvo::Sha256Hex(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Describe(const TraceEvent& e) {
  switch (e.kind) {
    case EventKind::kFind:
      return e.found ? "camera found" : "camera not found";
    case EventKind::kOpen:
      return std::string("open ") + PipeText(e.pipe) + (e.opened ? "" : " (failed)");
    case EventKind::kArrival:
      return "arrival notice";
    case EventKind::kControl: {
      std::string text = std::string("control ") + DirectionName(e.direction) + " request " +
                         Hex(e.request) + " value " + Hex(e.value) + " index " + Hex(e.index) +
                         " length " + std::to_string(e.length);
      // Only bytes the host sent are printed; received control data is left out of the
      // description.
      if (e.direction == TransferDirection::kHostToCamera && e.data && !e.data->empty()) {
        text += " data " + HexBytes(*e.data);
      }
      return text;
    }
    case EventKind::kBulk: {
      std::string text = std::string("bulk ") + DirectionName(e.direction) + " " +
                         PipeText(e.pipe) + " length " + std::to_string(e.length);
      if (e.direction == TransferDirection::kHostToCamera && !e.sha256.empty()) {
        // Only the first 16 hex characters of the digest are shown.
        text += " sha256 " + e.sha256.substr(0, 16);
      }
      return text;
    }
  }
  return KindName(e.kind);
}

Json EventJson(const TraceEvent& e, std::optional<uint64_t> bulk_offset) {
  Json j = Json::Object();
  j.Set("n", Json::Number(e.step));
  j.Set("t", Json::Number(e.t_ms));
  j.Set("ev", Json::String(KindName(e.kind)));
  switch (e.kind) {
    case EventKind::kFind:
      j.Set("found", Json::Bool(e.found));
      break;
    case EventKind::kOpen:
      j.Set("pipe", Json::String(PipeText(e.pipe)));
      j.Set("ok", Json::Bool(e.opened));
      break;
    case EventKind::kArrival:
      break;
    case EventKind::kControl:
    case EventKind::kBulk:
      j.Set("dir", Json::String(DirectionName(e.direction)));
      if (e.kind == EventKind::kControl) {
        j.Set("request", Json::String(Hex(e.request)));
        j.Set("value", Json::String(Hex(e.value)));
        j.Set("index", Json::String(Hex(e.index)));
      } else {
        j.Set("pipe", Json::String(PipeText(e.pipe)));
      }
      j.Set("length", Json::Number(e.length));
      j.Set("result", Json::String(StatusName(e.status)));
      j.Set("moved", Json::Number(static_cast<int64_t>(e.moved)));
      // Partial bytes always go inline, whatever their size, and carry a "partial" flag. Write
      // computes no SHA-256 for them.
      if (e.partial) {
        j.Set("partial", Json::Bool(true));
        // A partial event without data still writes an empty "data" string.
        j.Set("data", Json::String(HexBytes(e.data ? *e.data : std::vector<uint8_t>())));
      } else if (e.data && e.data->size() <= kInlineLimit) {
        j.Set("data", Json::String(HexBytes(*e.data)));
      } else if (!e.sha256.empty()) {
        j.Set("sha256", Json::String(e.sha256));
        if (bulk_offset) j.Set("at", Json::Number(static_cast<int64_t>(*bulk_offset)));
      }
      break;
  }
  return j;
}

// Calling Close twice is harmless because Close nulls both file pointers.
TraceWriter::~TraceWriter() { Close(); }

bool TraceWriter::Open(const std::string& path, const Json& header, Options options,
                       std::string* error) {
  path_ = path;
  options_ = options;
  // Written in place as it goes, so that it survives a crash; never through a link.
  if (zelvo::io::KindOf(path) == zelvo::io::PathKind::kSymlink) {
    if (error) *error = path + ": is a symbolic link; not written through";
    return false;
  }
  file_ = zelvo::io::OpenStdio(path, "wb");
  if (!file_) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  // A bulk file of an earlier trace of this name would not belong to this one.
  const std::string bulk = path + kBulkSuffix;
  // Only a regular file is removed. A failed remove does not stop Open, since `ec` is not checked.
  if (zelvo::io::KindOf(bulk) == zelvo::io::PathKind::kRegular) {
    std::error_code ec;
    std::filesystem::remove(zelvo::io::NativePath(bulk), ec);
  }
  std::lock_guard lock(mutex_);
  // A failed header write leaves error_ set, so every later Write does nothing; the message is
  // copied out to the caller here.
  if (!WriteLine(header.Dump())) {
    if (error) *error = error_;
    return false;
  }
  return true;
}

// Keeps only the first failure, so the message always explains why writing stopped rather than
// some later consequence.
void TraceWriter::FailWith(const std::string& what, int code) {
  if (error_.empty()) error_ = what + ": " + std::strerror(code);
}

// Returns false without writing once any error is recorded. A line counts only when its bytes, its
// newline and the flush all succeed; errno from the failing call goes into the message.
bool TraceWriter::WriteLine(const std::string& line) {
  if (!file_ || !error_.empty()) return false;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
    FailWith(path_, errno);
    return false;
  }
  return true;
}

// Runs with mutex_ held by Write and stores each distinct digest once. For example, a first
// 1000-byte block lands at offset 0 and a 500-byte one at 1000. Seeing the first block again
// returns 0 without writing anything.
std::optional<uint64_t> TraceWriter::KeepBulk(const std::vector<uint8_t>& bytes,
                                              const std::string& sha256) {
  if (auto it = kept_.find(sha256); it != kept_.end()) return it->second;
  const std::string bulk_path = path_ + kBulkSuffix;
  // The bulk file is opened only for the first kept block, so a trace without large kept data has
  // no bulk file.
  if (!bulk_) {
    // A symbolic link is refused here too. That sets error_, which stops all further writing of
    // both files.
    if (zelvo::io::KindOf(bulk_path) == zelvo::io::PathKind::kSymlink) {
      if (error_.empty()) error_ = bulk_path + ": is a symbolic link; not written through";
      return std::nullopt;
    }
    bulk_ = zelvo::io::OpenStdio(bulk_path, "wb");
    if (!bulk_) {
      FailWith(bulk_path, errno);
      return std::nullopt;
    }
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), bulk_) != bytes.size() ||
      std::fflush(bulk_) != 0) {
    FailWith(bulk_path, errno);
    return std::nullopt;
  }
  // bulk_size_ counts the bytes appended so far, so the offset is the file's length before this
  // block.
  const uint64_t at = bulk_size_;
  bulk_size_ += bytes.size();
  kept_[sha256] = at;
  return at;
}

void TraceWriter::Write(TraceEvent event) {
  std::lock_guard lock(mutex_);
  if (!file_ || !error_.empty()) return;
  // Steps are given from 1 under the lock, in the order callers reach it, and they replace any
  // step the event already had.
  event.step = next_step_++;
  // A digest is computed for whole, non-empty data that lacks one. Partial data is never hashed,
  // the same rule ParseTrace applies.
  if (event.data && event.sha256.empty() && !event.data->empty() && !event.partial) {
    event.sha256 = Sha256Of(*event.data);
  }
  std::optional<uint64_t> at;
  // Large sent data is kept only with keep_sent_bytes; otherwise the line names it by digest
  // alone. If keeping fails, this line is dropped and error_ blocks the rest.
  if (event.data && event.data->size() > kInlineLimit && !event.partial) {
    const bool received = event.direction == TransferDirection::kCameraToHost;
    if (received || options_.keep_sent_bytes) {
      at = KeepBulk(*event.data, event.sha256);
      if (!at) return;
    }
  }
  WriteLine(EventJson(event, at).Dump());
}

// Closes the bulk file before the trace and nulls each pointer, so a second call only reports the
// error state. Returns false if any write or close ever failed.
bool TraceWriter::Close() {
  std::lock_guard lock(mutex_);
  if (bulk_) {
    if (std::fclose(bulk_) != 0) FailWith(path_ + kBulkSuffix, errno);
    bulk_ = nullptr;
  }
  if (file_) {
    if (std::fclose(file_) != 0) FailWith(path_, errno);
    file_ = nullptr;
  }
  return error_.empty();
}

bool TraceWriter::ok() const {
  std::lock_guard lock(mutex_);
  return error_.empty();
}

std::string TraceWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::optional<Trace> ParseTrace(std::string_view text, const std::vector<uint8_t>& bulk,
                                std::string* error) {
  Trace trace;
  // line_no counts every line, blank ones included, so an error names the line as it stands in the
  // file.
  size_t line_no = 0;
  size_t pos = 0;
  bool have_header = false;
  auto fail = [&](const std::string& what) -> std::optional<Trace> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + what;
    return std::nullopt;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // A trailing carriage return is dropped so CRLF text parses too. Lines holding only spaces and
    // tabs are skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::string why;
    auto json = ParseJson(line, &why);
    if (!json || !json->is_object()) return fail(json ? "not an object" : why);
    const auto ev = json->GetString("ev");
    // The first non-blank line must be the header with the known format name and version. It is
    // kept whole as trace.header.
    if (!have_header) {
      if (ev != "header" || json->GetString("format") != kFormatName) {
        return fail("the first line is not the header of a trace");
      }
      if (json->GetNumber("version").value_or(0) != kFormatVersion) {
        return fail("trace version " + std::to_string(json->GetNumber("version").value_or(0)) +
                    " is not known");
      }
      trace.header = std::move(*json);
      have_header = true;
      continue;
    }
    TraceEvent e;
    // A missing "n" defaults to the event's position counting from 1, and a missing "t" to 0.
    e.step = json->GetNumber("n").value_or(static_cast<int64_t>(trace.events.size() + 1));
    e.t_ms = json->GetNumber("t").value_or(0);
    if (ev == "find") {
      e.kind = EventKind::kFind;
      auto found = json->GetBool("found");
      if (!found) return fail("find without \"found\"");
      e.found = *found;
    } else if (ev == "arrival") {
      e.kind = EventKind::kArrival;
    } else if (ev == "open" || ev == "control" || ev == "bulk") {
      e.kind = ev == "open"      ? EventKind::kOpen
               : ev == "control" ? EventKind::kControl
                                 : EventKind::kBulk;
      if (e.kind != EventKind::kControl) {
        const auto pipe = json->GetString("pipe");
        // Open and bulk lines must name one of the two pipes; control lines carry no pipe.
        if (pipe != kPipe00Name && pipe != kPipe01Name) return fail("no pipe PIPE00 or PIPE01");
        e.pipe = pipe == kPipe01Name ? PipeName::kPipe01 : PipeName::kPipe00;
      }
      if (e.kind == EventKind::kOpen) {
        auto ok = json->GetBool("ok");
        if (!ok) return fail("open without \"ok\"");
        e.opened = *ok;
        trace.events.push_back(std::move(e));
        // An open event has no transfer fields, so it is stored here and skips every check below.
        continue;
      }
      const auto dir = json->GetString("dir");
      if (dir != "in" && dir != "out") return fail("\"dir\" is neither in nor out");
      e.direction =
          dir == "in" ? TransferDirection::kCameraToHost : TransferDirection::kHostToCamera;
      if (e.kind == EventKind::kControl) {
        // The limits match the uint8_t and uint16_t fields these are cast into, so the casts below
        // never truncate.
        auto request = Unsigned(*json, "request", 0xFF);
        auto value = Unsigned(*json, "value", 0xFFFF);
        auto index = Unsigned(*json, "index", 0xFFFF);
        if (!request || !value || !index)
          return fail("request, value or index missing or too large");
        e.request = static_cast<uint8_t>(*request);
        e.value = static_cast<uint16_t>(*value);
        e.index = static_cast<uint16_t>(*index);
      }
      auto length = Unsigned(*json, "length", UINT32_MAX);
      auto moved = Unsigned(*json, "moved", UINT32_MAX);
      auto status = StatusFrom(json->GetString("result").value_or(""));
      if (!length || !moved || !status) return fail("length, moved or result missing");
      // For example, a length of 64 with 65 bytes moved is refused.
      if (*moved > *length) return fail("more bytes moved than asked");
      e.length = static_cast<uint32_t>(*length);
      e.moved = *moved;
      e.status = *status;
      e.partial = json->GetBool("partial").value_or(false);
      if (auto hex = json->GetString("data")) {
        auto bytes = ParseHexBytes(*hex);
        if (!bytes) return fail("\"data\" is not hexadecimal bytes");
        e.data = std::move(*bytes);
        // The digest of inline data is computed here, not read from the line. Empty or partial
        // data gets none.
        e.sha256 = e.data->empty() || e.partial ? "" : Sha256Of(*e.data);
      } else if (auto sha = json->GetString("sha256")) {
        e.sha256 = *sha;
        // Without "at" the event keeps only the digest. With it, the bytes are sliced from the
        // bulk file and must hash to that digest.
        if (auto at = Unsigned(*json, "at", UINT64_MAX)) {
          // Received transfers keep the bytes actually moved; sent ones keep the full length
          // asked.
          const uint64_t size =
              e.direction == TransferDirection::kCameraToHost ? e.moved : e.length;
          // Written so it cannot overflow for large offsets. Example: a 100-byte bulk file with at
          // 90 and size 20 gives 20 > 10 and fails.
          if (*at > bulk.size() || size > bulk.size() - *at) {
            return fail("kept bytes lie beyond the end of the bulk file");
          }
          std::vector<uint8_t> bytes(bulk.begin() + static_cast<ptrdiff_t>(*at),
                                     bulk.begin() + static_cast<ptrdiff_t>(*at + size));
          if (Sha256Of(bytes) != e.sha256) return fail("kept bytes do not match their sha256");
          e.data = std::move(bytes);
        }
      }
      const bool received = e.direction == TransferDirection::kCameraToHost;
      // Received data must cover every moved byte unless it is partial. Sent data of nonzero
      // length needs at least a digest, and inline sent bytes must be exactly `length` long.
      if (received && e.moved > 0 && !e.data) {
        return fail("the received bytes are neither in the line nor in the bulk file");
      }
      if (received && e.data && e.data->size() < e.moved && !e.partial) {
        return fail("fewer received bytes than moved");
      }
      if (!received && e.length > 0 && e.sha256.empty() && !e.partial) {
        return fail("the sent bytes are neither given nor named by sha256");
      }
      if (!received && e.data && e.data->size() != e.length && !e.partial) {
        return fail("the sent bytes are not as many as the length");
      }
    } else {
      return fail("unknown event \"" + ev.value_or("") + "\"");
    }
    trace.events.push_back(std::move(e));
  }
  // Reached only when the text is empty or all blank, so this message carries no line number.
  if (!have_header) {
    if (error) *error = "empty trace";
    return std::nullopt;
  }
  return trace;
}

std::optional<Trace> ReadTrace(const std::string& path, std::string* error) {
  zelvo::io::IoError io_error;
  auto text = zelvo::io::ReadWholeFileText(path, kMaxTraceText, &io_error);
  if (!text) {
    if (error) *error = io_error.Text();
    return std::nullopt;
  }
  std::vector<uint8_t> bulk;
  const std::string bulk_path = path + kBulkSuffix;
  // An absent bulk file, or anything that is not a regular file, leaves `bulk` empty, so every
  // line with "at" then fails in ParseTrace.
  if (zelvo::io::KindOf(bulk_path) == zelvo::io::PathKind::kRegular) {
    auto bytes = zelvo::io::ReadWholeFile(bulk_path, kMaxBulkFile, &io_error);
    if (!bytes) {
      if (error) *error = io_error.Text();
      return std::nullopt;
    }
    bulk = std::move(*bytes);
  }
  std::string why;
  auto trace = ParseTrace(*text, bulk, &why);
  // Parse errors get the path prefixed; read errors keep the I/O layer's own wording.
  if (!trace && error) *error = path + ": " + why;
  return trace;
}

// Write renumbers the events from 1 in vector order, replacing their own step values, while t_ms
// passes through unchanged. Write reports nothing itself, so any failure surfaces from Close.
bool WriteTrace(const std::string& path, const Trace& trace, TraceWriter::Options options,
                std::string* error) {
  TraceWriter writer;
  if (!writer.Open(path, trace.header, options, error)) return false;
  for (const TraceEvent& e : trace.events) writer.Write(e);
  if (!writer.Close()) {
    if (error) *error = writer.error();
    return false;
  }
  return true;
}

}  // namespace ostrel::trace
