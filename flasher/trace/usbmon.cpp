/*
 * Converts a Linux usbmon text capture into a Trace and writes a Trace back in that form.
 * ConvertUsbmon walks the capture line by line, holds each submission ('S') in a map keyed by its
 * tag word until a completion ('C') or error ('E') with the same tag arrives, then turns the pair
 * into one control or bulk event. A change of device number between transfers becomes an arrival
 * event, and runs of bulk pieces that libusb split are joined into one call before steps are
 * numbered at the end. ExportUsbmon writes two lines per transfer with tags, times and device
 * numbers of its own making, raising the device number at each arrival. FromErrno and ToErrno map
 * statuses between the two.
 */
#include "flasher/trace/usbmon.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

namespace ostrel::trace {

namespace {

// libusb splits a bulk transfer into URBs of this size where the system cannot take it whole;
// a run of full pieces is one call of the flasher, which moves at most kLargestCall at once.
constexpr uint32_t kSplitPiece = 16384;
// Four pieces of kSplitPiece; a join that would pass this size starts a new event instead.
constexpr uint32_t kLargestCall = 65536;

// Splits on spaces, tabs and '\r', so lines of a capture saved with CRLF endings read the same;
// runs of separators give no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole word must parse: "12x" gives nullopt, and in base 16 a "0x" prefix is refused too.
template <typename T>
std::optional<T> Number(std::string_view text, int base) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Any value not listed, -32 included, becomes kFailed.
TransferStatus FromErrno(int status) {
  switch (status) {
    case 0:
    case -121:  // a short packet where a full one was asked: the bytes that came are the answer
      return TransferStatus::kOk;
    case -2:  // unlinked: the time-out of libusb ran out
    case -104:
    case -110:
      return TransferStatus::kTimeout;
    case -19:  // the device is gone
    case -108:
    case -71:
      return TransferStatus::kGone;
    default:
      return TransferStatus::kFailed;
  }
}

// Each status gets one value that FromErrno maps back to the same status: 0 to kOk, -2 to
// kTimeout, -19 to kGone and -32, through the default, to kFailed.
int ToErrno(TransferStatus status) {
  switch (status) {
    case TransferStatus::kOk:
      return 0;
    case TransferStatus::kTimeout:
      return -2;
    case TransferStatus::kGone:
      return -19;
    case TransferStatus::kFailed:
      return -32;
  }
  // Only for a status outside the enum, since every case returns.
  return -32;
}

struct Address {
  char kind = 0;  // C, B, I, Z
  bool in = false;
  int bus = 0;
  int device = 0;
  int endpoint = 0;
};

// "Ci:1:002:0" gives kind 'C', in, bus 1, device 2, endpoint 0. Exactly three decimal parts must
// follow the direction letter; the kind letter is not checked here, and the caller skips all but
// 'C' and 'B'.
std::optional<Address> ParseAddress(std::string_view word) {
  // "Ci:1:002:0"
  if (word.size() < 8 || word[2] != ':') return std::nullopt;
  Address a;
  a.kind = word[0];
  if (word[1] != 'i' && word[1] != 'o') return std::nullopt;
  a.in = word[1] == 'i';
  std::vector<std::string_view> parts;
  size_t start = 3;
  // Running i up to word.size() closes the last part, which no ':' ends.
  for (size_t i = 3; i <= word.size(); ++i) {
    if (i == word.size() || word[i] == ':') {
      parts.push_back(word.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return std::nullopt;
  auto bus = Number<int>(parts[0], 10), device = Number<int>(parts[1], 10),
       endpoint = Number<int>(parts[2], 10);
  if (!bus || !device || !endpoint) return std::nullopt;
  a.bus = *bus;
  a.device = *device;
  a.endpoint = *endpoint;
  return a;
}

// The data words after '=' (big-endian byte groups, the last one shorter).
std::optional<std::vector<uint8_t>> DataWords(const std::vector<std::string_view>& words,
                                              size_t first) {
  // Words are joined in order through ParseHexBytes, each at most 8 hex characters, so "01020304
  // 05" gives five bytes; no words at all give an empty vector.
  std::vector<uint8_t> bytes;
  for (size_t i = first; i < words.size(); ++i) {
    auto part = ParseHexBytes(words[i]);
    if (!part || words[i].size() > 8) return std::nullopt;
    bytes.insert(bytes.end(), part->begin(), part->end());
  }
  return bytes;
}

// A submission waiting for its completion: the event as far as the 'S' line fills it, the device
// number used to spot a restart, the submission time that stamps the event, and for out transfers
// the bytes sent.
struct Pending {
  TraceEvent event;
  int device = 0;
  int64_t time_us = 0;
  std::optional<std::vector<uint8_t>> sent;
};

}  // namespace

std::optional<UsbmonConversion> ConvertUsbmon(std::string_view text, const UsbmonOptions& options,
                                              std::string* error) {
  UsbmonConversion out;
  out.trace.header = Json::Object();
  out.trace.header.Set("ev", Json::String("header"));
  out.trace.header.Set("format", Json::String(kFormatName));
  out.trace.header.Set("version", Json::Number(kFormatVersion));
  out.trace.header.Set("transport", Json::String("usbmon capture"));
  // A second submission under a tag still pending replaces the first.
  std::map<std::string, Pending, std::less<>> pending;
  // Event times count from the submission of the first transfer completed.
  std::optional<int64_t> first_us;
  // 0 until the first transfer completes, so no arrival comes before it.
  int camera_device = 0;
  size_t line_no = 0, pos = 0;
  auto fail = [&](const std::string& what) -> std::optional<UsbmonConversion> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + what;
    return std::nullopt;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // Past the end of text once the last line has no '\n', which ends the loop.
    pos = end + 1;
    ++line_no;
    const auto w = Words(line);
    if (w.empty()) continue;
    // Blank lines are skipped above; any other line must have at least tag, time, type, address
    // and one more word.
    if (w.size() < 5) return fail("fewer than five words");
    const auto time_us = Number<int64_t>(w[1], 10);
    const auto address = ParseAddress(w[3]);
    if (!time_us || !address || w[2].size() != 1) return fail("not a usbmon 1u line");
    const char type = w[2][0];
    // A nonzero options.bus keeps that bus only; kinds other than control and bulk are counted as
    // skipped.
    if ((options.bus && address->bus != options.bus) ||
        (address->kind != 'C' && address->kind != 'B')) {
      ++out.skipped;
      continue;
    }
    const std::string tag(w[0]);
    if (type == 'S') {
      Pending p;
      p.device = address->device;
      p.time_us = *time_us;
      TraceEvent& e = p.event;
      // The address's direction stands for bulk; control takes it from the setup type below
      // instead.
      e.direction =
          address->in ? TransferDirection::kCameraToHost : TransferDirection::kHostToCamera;
      size_t next = 5;
      if (address->kind == 'C') {
        if (w[4] != "s" || w.size() < 10) {  // no setup captured: not ours to replay
          ++out.skipped;
          continue;
        }
        // The setup words are hex: "c0 70 0000 0000 0005" gives type 0xC0, request 0x70 and length
        // 5, with bit 0x80 of the type making it an in transfer.
        auto type_bits = Number<uint32_t>(w[5], 16);
        auto request = Number<uint32_t>(w[6], 16);
        auto value = Number<uint32_t>(w[7], 16);
        auto index = Number<uint32_t>(w[8], 16);
        auto length = Number<uint32_t>(w[9], 16);
        if (!type_bits || !request || !value || !index || !length || *type_bits > 0xFF ||
            *request > 0xFF || *value > 0xFFFF || *index > 0xFFFF || *length > 0xFFFF) {
          return fail("setup packet does not read");
        }
        // The kernel's and libusb's standard requests are not the flasher's.
        if ((*type_bits & 0x60) != 0x40) {
          ++out.skipped;
          continue;
        }
        e.kind = EventKind::kControl;
        e.direction = (*type_bits & 0x80) ? TransferDirection::kCameraToHost
                                          : TransferDirection::kHostToCamera;
        e.request = static_cast<uint8_t>(*request);
        e.value = static_cast<uint16_t>(*value);
        e.index = static_cast<uint16_t>(*index);
        e.length = *length;
        // For control the data length follows the five setup words; for bulk it follows the status
        // word, w[4].
        next = 10;
      } else {
        e.kind = EventKind::kBulk;
        e.pipe = address->in ? PipeName::kPipe00 : PipeName::kPipe01;
        next = 5;
      }
      if (next >= w.size()) return fail("no data length");
      // Decimal; for control the length from the setup stays, and this word only has to read.
      auto length = Number<uint32_t>(w[next], 10);
      if (!length) return fail("data length does not read");
      if (e.kind == EventKind::kBulk) e.length = *length;
      // Only out submissions carry their bytes, after '='.
      if (!address->in && next + 1 < w.size() && w[next + 1] == "=") {
        auto bytes = DataWords(w, next + 2);
        if (!bytes) return fail("data words do not read");
        p.sent = std::move(*bytes);
      }
      pending[tag] = std::move(p);
      continue;
    }
    // 'C' and 'E' both end a submission.
    if (type != 'C' && type != 'E') return fail("event type is not S, C or E");
    auto it = pending.find(tag);
    if (it == pending.end()) {
      ++out.skipped;  // the submission was not ours, or came before the capture began
      continue;
    }
    Pending p = std::move(it->second);
    pending.erase(it);
    TraceEvent& e = p.event;
    // The text before any ':' is the status number.
    const std::string_view status_word = w[4].substr(0, w[4].find(':'));
    auto status = Number<int>(status_word, 10);
    if (!status) return fail("status does not read");
    e.status = FromErrno(*status);
    uint32_t actual = 0;
    std::optional<std::vector<uint8_t>> received;
    // An 'E' line carries no length or data, so such an event moved nothing and holds no bytes.
    if (type == 'C') {
      if (w.size() < 6) return fail("no data length");
      auto moved = Number<uint32_t>(w[5], 10);
      if (!moved) return fail("data length does not read");
      actual = *moved;
      if (address->in && w.size() > 6 && w[6] == "=") {
        received = DataWords(w, 7);
        if (!received) return fail("data words do not read");
      }
    }
    // Capped at what was asked: a completion claiming 600 bytes for a 512-byte request gives 512.
    e.moved = std::min<uint64_t>(actual, e.length);
    // Out data comes from the submission; a capture holding fewer bytes than asked marks the event
    // partial, more are cut to the length, and a sha256 is kept only for complete, non-empty data.
    if (e.direction == TransferDirection::kHostToCamera) {
      const std::vector<uint8_t> none;
      e.data = p.sent ? *p.sent : none;
      e.partial = e.data->size() != e.length;
      if (e.partial && e.data->size() > e.length) e.data->resize(e.length);
      if (!e.partial && !e.data->empty()) e.sha256 = Sha256Of(*e.data);
    } else {
      // In data comes from the completion; fewer bytes than moved mark it partial, extra ones are
      // dropped.
      e.data = received ? *received : std::vector<uint8_t>();
      e.partial = e.data->size() < e.moved;
      if (e.data->size() > e.moved) e.data->resize(e.moved);
    }
    if (!first_us) first_us = p.time_us;
    // Whole milliseconds: a submission at 1002500 µs after a first one at 1000000 µs gives 2.
    e.t_ms = (p.time_us - *first_us) / 1000;
    // The camera back from its restart under a new address.
    if (camera_device && p.device != camera_device) {
      TraceEvent arrival;
      arrival.kind = EventKind::kArrival;
      arrival.t_ms = e.t_ms;
      out.trace.events.push_back(arrival);
    }
    camera_device = p.device;
    // Pieces of one bulk call that libusb split.
    if (e.kind == EventKind::kBulk && !out.trace.events.empty()) {
      TraceEvent& last = out.trace.events.back();
      if (last.kind == EventKind::kBulk && last.direction == e.direction && last.pipe == e.pipe &&
          last.length % kSplitPiece == 0 && last.moved == last.length &&
          last.status == TransferStatus::kOk && last.length + e.length <= kLargestCall) {
        const bool whole = !last.partial && !e.partial;
        last.data->insert(last.data->end(), e.data->begin(), e.data->end());
        last.length += e.length;
        last.moved += e.moved;
        // The joined event ends with the status of its latest piece.
        last.status = e.status;
        last.partial = !whole;
        // Recomputed over all bytes only when every piece was whole and sent; otherwise cleared.
        last.sha256 =
            whole && e.direction == TransferDirection::kHostToCamera && !last.data->empty()
                ? Sha256Of(*last.data)
                : "";
        continue;
      }
    }
    out.trace.events.push_back(std::move(e));
  }
  // Numbered 1-based after joining, so steps run without gaps and arrivals count as steps; only
  // control and bulk events count as partial.
  int64_t step = 0;
  for (TraceEvent& e : out.trace.events) {
    e.step = ++step;
    if ((e.kind == EventKind::kControl || e.kind == EventKind::kBulk) && e.partial) ++out.partial;
  }
  return out;
}

namespace {

// A space opens every group of four bytes: {1, 2, 3, 4, 5} gives " 01020304 05", the form
// DataWords reads.
void AppendWords(std::string& line, const std::vector<uint8_t>& bytes) {
  char hex[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 4 == 0) line += ' ';
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    line += hex;
  }
}

}  // namespace

std::string ExportUsbmon(const Trace& trace, const UsbmonOptions& options) {
  std::string out;
  // The device starts at 2 and rises by one at each arrival, so ConvertUsbmon sees the change and
  // puts the arrival back.
  const int bus = options.bus ? options.bus : 1;
  int device = 2;
  int64_t last_us = 0;
  uint32_t tag = 0;
  char buf[160];
  for (const TraceEvent& e : trace.events) {
    if (e.kind == EventKind::kArrival) {
      ++device;
      continue;
    }
    if (e.kind != EventKind::kControl && e.kind != EventKind::kBulk) continue;
    const bool in = e.direction == TransferDirection::kCameraToHost;
    // One second plus the event's time, but at least 1 µs after the previous completion: two
    // events at t = 0 get 1000000/1000001 and 1000002/1000003, which still read back as 0 ms.
    const int64_t submit_us = std::max(last_us + 1, 1000000 + e.t_ms * 1000);
    const int64_t done_us = submit_us + 1;
    last_us = done_us;
    // Unique per transfer, so ConvertUsbmon pairs each 'S' line with its 'C' line.
    ++tag;
    char address[32];
    if (e.kind == EventKind::kControl) {
      std::snprintf(address, sizeof address, "C%c:%d:%03d:0", in ? 'i' : 'o', bus, device);
    } else {
      std::snprintf(address, sizeof address, "B%c:%d:%03d:%d", in ? 'i' : 'o', bus, device,
                    in ? options.bulk_in_endpoint : options.bulk_out_endpoint);
    }
    // Submission.
    if (e.kind == EventKind::kControl) {
      // The type is vendor (0x40), plus 0x80 for in, so ConvertUsbmon keeps the line; the length
      // goes in twice, as the setup's hex wLength and as the decimal data length.
      std::snprintf(buf, sizeof buf, "%08x %lld S %s s %02x %02x %04x %04x %04x %u", tag,
                    static_cast<long long>(submit_us), address, (in ? 0x80 : 0x00) | 0x40,
                    e.request, e.value, e.index, e.length, e.length);
    } else {
      // Bulk submissions get -115 as their status word, which the reader does not check on 'S'
      // lines.
      std::snprintf(buf, sizeof buf, "%08x %lld S %s -115 %u", tag,
                    static_cast<long long>(submit_us), address, e.length);
    }
    std::string line = buf;
    // Only '=' carries bytes; out events known only by their hash get '>', so reading them back
    // yields no data and a partial event.
    if (e.length > 0) {
      if (in) {
        line += " <";
      } else if (e.data) {
        line += " =";
        AppendWords(line, *e.data);
      } else {
        line += " >";  // bytes known only by their hash
      }
    }
    out += line + "\n";
    // Completion.
    std::snprintf(buf, sizeof buf, "%08x %lld C %s %d %llu", tag, static_cast<long long>(done_us),
                  address, ToErrno(e.status), static_cast<unsigned long long>(e.moved));
    line = buf;
    if (e.moved > 0) {
      // In bytes go on the completion, where ConvertUsbmon looks for them.
      if (in && e.data) {
        line += " =";
        AppendWords(line, *e.data);
      } else {
        line += " >";
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace ostrel::trace
