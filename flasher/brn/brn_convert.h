// Raw dump -> BRN file (the read-back and the resource read-out), and BRN file -> raw dump
// (the camera simulator giving back what was burnt). Layouts in brn_layout.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/checked_io.h"

namespace ostrel {

class ByteSink;
class ByteSource;
class FileSource;
class LogSink;

// Builds the BRN file at `brn_path` from the raw dump at `raw_path`; the image entry gets the id
// `fw_file_id` (IspSettings.FwFileID). Logs "  No Header ..." for a dump without sections (the
// BRN file is then the bare image) or "  CORVANE Q960 BRN Header ...". Returns 0, or 2 when a
// path is empty, the dump is missing or refused (with a log line naming why), the BRN file
// cannot be created, or copying fails. A refused dump creates no BRN file.
// Every byte written to the BRN file is also given to `watch` when there is one (the read-back
// compares them with the burnt image as they go).
int ConvertRawToBrn(const std::string& raw_path, const std::string& brn_path, uint16_t fw_file_id,
                    LogSink& log, ByteSink* watch = nullptr);

// The BRN file of a read-back, built while its raw dump comes in and checked in the same pass
// against the BRN file that was burnt. The burnt file tells where the image will lie, so each
// image byte is written and compared as it arrives; the table and resources, which the dump
// carries behind its image, follow once the dump is whole. The file and the log lines are those
// of ConvertRawToBrn; a dump laid out otherwise than the burnt file leaves nothing behind and
// is converted by ConvertRawToBrn instead.
class StreamedBrn {
 public:
  // Prepares the BRN file at `brn_path` for a dump of `raw_length` bytes after the layout of
  // `burnt_path`. False, with nothing created, when that file gives no layout to follow or the
  // BRN file cannot be begun: the dump is then converted once it is whole.
  // The burnt file's pieces are read into `buffer`, which must outlive this.
  bool Begin(const std::string& burnt_path, const std::string& brn_path, uint64_t raw_length,
             std::span<uint8_t> buffer);
  // The dump's bytes from `raw_offset` on, in order. A failure to write stops the streaming;
  // the conversion afterwards then meets and reports it.
  void Take(uint64_t raw_offset, std::span<const uint8_t> bytes);
  // Starts the disk on what was written, or with `wait` waits until it is there.
  void Flush(bool wait);

  enum class Outcome {
    kWritten,         // the BRN file is in place; see Compared()
    kConvertInstead,  // nothing was kept: convert the raw dump
    kFailed,          // the BRN file could not be written; logged
  };
  // With the whole dump in `raw`: writes the rest of the BRN file when the dump is laid out as
  // foretold, and puts the file in place. Logs the header line and any failure as
  // ConvertRawToBrn does.
  Outcome Finish(ByteSource& raw, uint16_t fw_file_id, LogSink& log);
  // After kWritten: 0 when the BRN file equals the burnt file, 1 when a byte or the size
  // differs, 2 when the burnt file could not be read.
  int Compared() const;
  uint64_t brn_size() const { return brn_size_; }
  uint64_t burnt_size() const;

 private:
  void Compare(uint64_t offset, const uint8_t* bytes, size_t n);

  std::unique_ptr<FileSource> burnt_;
  zelvo::io::AtomicWriter brn_;
  std::string brn_path_;
  std::span<uint8_t> buffer_;  // pieces of the burnt file
  bool active_ = false;
  bool has_sections_ = false;
  uint64_t image_offset_ = 0;  // in the BRN file
  uint64_t image_size_ = 0;
  uint8_t length_bytes_[4] = {};  // the dump's image length, as it arrives
  uint64_t brn_size_ = 0;
  bool differs_ = false;
  bool unreadable_ = false;
};

// The same conversion in memory: 0 with `brn` set, or 2 for a refused dump.
int ConvertRawToBrn(std::string_view raw, uint16_t fw_file_id, std::string* brn);

// The raw dump a BRN file was made from: 0 with `raw` set, or 2 when `brn` starts with the
// magic but is not a well-formed BRN file (entries in order and inside their sections, image
// last, file end marker right behind it). Data without the magic is a bare image and gives the
// dump of that image alone. The bytes a raw dump does not carry into a BRN file come back as
// zero: entry offsets and the two bytes ending each section.
int RawFromBrn(std::string_view brn, std::string* raw);

}  // namespace ostrel
