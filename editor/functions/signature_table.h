// Every byte signature and marker the editor searches firmware images for, as one table of
// data. The hex text is what the window shows (in a greyed label or in the search field); the
// bytes of a signature are that text read as pairs of hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace signatures {

enum class SignatureId {
  kResolution1,    // resolution, first choice
  kResolution2,    // resolution, second choice
  kResolution3,    // resolution, third choice
  kFps,            // frame rate
  kRotation,       // rotation and mirroring
  kExposure,       // exposure
  kBrightness,     // brightness
  kSensor,         // "SENSOR - ", the sensor name follows
  kVersion1,       // "m_FAT32 ", the version block follows (36 bytes)
  kVersion2,       // "VERSION - ", the version block follows (47 bytes)
  kSettingsBlock,  // nine FF and a 00 in front of the settings block's checksummed bytes
};

struct Signature {
  SignatureId id;
  std::string_view name;     // short stable key, e.g. "resolution_1"
  std::string_view hex;      // hex byte pairs separated by single blanks, e.g. "7F 40 7E 01 80 0A"
  std::string_view purpose;  // what the signature marks, in English
  // objectName of the greyed label whose caption shows the signature, or "" when the signature
  // is built into its handler.
  std::string_view label;
};

// The whole table, in a fixed order (the order of SignatureId).
std::span<const Signature> SignatureTable();

// The entry of `id`.
const Signature& GetSignature(SignatureId id);

// The entry whose name is `name`, or nullptr.
const Signature* FindSignature(std::string_view name);

// The signature's bytes (its hex text read pair by pair).
std::vector<uint8_t> SignatureBytes(SignatureId id);

// The number of bytes of the signature: where its data starts behind the found offset.
size_t SignatureLength(SignatureId id);

// The hex text without blanks, as the signature lookup leaves it in the search field.
std::string CompactHex(std::string_view hex);

// Data position of a signature in an image: the offset just behind its bytes, -1 when absent, or
// kLookupError after a file error (the caller has reported it). The window shows its lookup
// (FindHexSignature) in its search controls; FindSignatureData is the same search without them.
inline constexpr int64_t kLookupError = -2;
using Lookup = std::function<int64_t(SignatureId id)>;

// The offset of the signature's first byte (a hex search from the image's start): -1 when
// absent, kLookupError with the file and the reason in `error`.
int64_t FindSignatureOffset(const std::string& path, SignatureId id, std::string* error);
// FindSignatureOffset plus the signature's length (when found).
int64_t FindSignatureData(const std::string& path, SignatureId id, std::string* error);

// A signature given as its hex text (byte pairs, blanks allowed), as the window's labels show
// it, looked up from the image's start: where its first byte lies (`offset`) and where its data
// starts behind it (`data`). Both -1 when it is absent, when no file is named, or when
// `progress` (file size, position; as the search engine's) stopped the search; `offset` is
// kLookupError with the file and the reason in `error` when the named file cannot be read.
struct Found {
  int64_t offset = -1;
  int64_t data = -1;
};
Found FindHexSignature(const std::string& path, std::string_view hex,
                       const std::function<bool(int64_t size, int64_t position)>& progress,
                       std::string* error);

// Whether the file holds any signature of the table, that is, whether it can be a camera's
// firmware at all: kFound at the first one found, kNone when it holds none (an empty or a text
// file), kError with the file and the reason in `error` when it cannot be read.
enum class AnySignature { kFound, kNone, kError };
AnySignature FindAnySignature(const std::string& path, std::string* error);

}  // namespace signatures
