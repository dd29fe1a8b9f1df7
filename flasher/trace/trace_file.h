// A trace: one JSON line per exchange between the flasher and the camera, written as it happens
// and flushed line by line, so that a trace survives a crash of the program. The format is
// described in docs/trace-format.md. Bytes of a large transfer are kept, once per distinct
// content, in a second file beside the trace (the trace's name with ".bulk" appended) and named
// in the line by their SHA-256 and place there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "flasher/trace/trace_json.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel::trace {

inline constexpr char kFormatName[] = "ostrel-trace";
inline constexpr int kFormatVersion = 1;
// Transfers up to this many bytes carry them in the line itself.
inline constexpr size_t kInlineLimit = 256;
inline constexpr char kBulkSuffix[] = ".bulk";

enum class EventKind {
  kFind,     // the camera looked for: found or not, written when the answer changes
  kOpen,     // a pipe opened (or not)
  kControl,  // a control transfer
  kBulk,     // a bulk transfer
  kArrival,  // a notice that a camera came onto the bus
};

struct TraceEvent {
  EventKind kind = EventKind::kControl;
  int64_t step = 0;                   // "n": the event's number in the trace, from 1
  int64_t t_ms = 0;                   // time since the trace began
  bool found = false;                 // kFind
  bool opened = false;                // kOpen
  PipeName pipe = PipeName::kPipe00;  // kOpen, kBulk
  TransferDirection direction = TransferDirection::kHostToCamera;  // kControl, kBulk
  uint8_t request = 0;                                             // kControl
  uint16_t value = 0;
  uint16_t index = 0;
  uint32_t length = 0;  // bytes asked (a control transfer's data stage, a bulk call)
  TransferStatus status = TransferStatus::kOk;
  uint64_t moved = 0;
  // The bytes sent (direction out) or received (in): present when inline or read from the
  // bulk file; `sha256` is set for every transfer with data.
  std::optional<std::vector<uint8_t>> data;
  std::string sha256;
  // Only the first bytes of the transfer are known (a capture that keeps a few bytes of each):
  // `data` holds them; sent bytes are matched on them, received ones answered with zeros after.
  bool partial = false;
};

// "control in 0x70 value 0x0 index 0x0 length 5", "bulk out PIPE01 length 65536 sha256 1a2b3c4d",
// "arrival": what the camera saw, for differences.
std::string Describe(const TraceEvent& event);
const char* StatusName(TransferStatus status);
const char* PipeText(PipeName pipe);

// One event as its JSON line (without the newline). The bulk file's offset of large data is
// given by the writer.
Json EventJson(const TraceEvent& event, std::optional<uint64_t> bulk_offset);

// Writes a trace as it goes. Every line is flushed when written; the first failing write is
// kept in error() and ends the writing (the run itself goes on).
class TraceWriter {
 public:
  struct Options {
    // Large bytes sent to the camera go to the bulk file too; without it they are named by
    // their SHA-256 alone, which is all a replay needs of them.
    bool keep_sent_bytes = true;
  };
  TraceWriter() = default;
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Creates or empties `path` (a symbolic link there is refused) and writes `header` as the first
  // line; the bulk file is made when the first large transfer comes.
  bool Open(const std::string& path, const Json& header, Options options, std::string* error);
  // Numbers the event and writes it.
  void Write(TraceEvent event);
  // Flushes and closes both files; false when any write failed.
  bool Close();

  bool ok() const;
  std::string error() const;
  const std::string& path() const { return path_; }

 private:
  bool WriteLine(const std::string& line);
  std::optional<uint64_t> KeepBulk(const std::vector<uint8_t>& bytes, const std::string& sha256);
  void FailWith(const std::string& what, int code);

  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::FILE* bulk_ = nullptr;
  std::string path_;
  Options options_;
  int64_t next_step_ = 1;
  uint64_t bulk_size_ = 0;
  std::map<std::string, uint64_t> kept_;  // sha256 -> offset in the bulk file
  std::string error_;
};

struct Trace {
  Json header;
  std::vector<TraceEvent> events;
};

// Reads a trace and the bytes of its bulk file; nullopt with `error` naming the line when the
// trace does not read, a line is not an event, or kept bytes do not match their SHA-256.
// Received bytes that a replay needs and that are missing are an error too.
std::optional<Trace> ReadTrace(const std::string& path, std::string* error);
// The same from text, with the bulk file's bytes given (empty when there is none).
std::optional<Trace> ParseTrace(std::string_view text, const std::vector<uint8_t>& bulk,
                                std::string* error);
// Writes `trace` whole (for the converters): the header, then every event with its own time.
bool WriteTrace(const std::string& path, const Trace& trace, TraceWriter::Options options,
                std::string* error);

std::string HexBytes(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view hex);
std::string Sha256Of(const std::vector<uint8_t>& bytes);

}  // namespace ostrel::trace
