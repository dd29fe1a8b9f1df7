/*
 * Holds the table of signatures the editor searches images for, and turns each entry's hex text
 * into bytes or into the blank-free form the search engine takes. Every lookup goes through
 * SearchHex, which runs the shared SearchEngine from the image's start and turns any I/O error
 * into kLookupError. FindHexSignature and FindAnySignature first open the file through Readable,
 * since the search treats a missing file as one without a match. FindSignatureData adds the
 * signature's byte length to the found offset, so its result points at the data behind the
 * signature.
 */
#include "editor/functions/signature_table.h"

#include <array>

#include "common/io/checked_io.h"
#include "editor/search/find_in_file.h"

namespace signatures {
namespace {

// Entries must stay in SignatureId order, because GetSignature indexes this array by the id's
// value; the static_assert below rejects any reordering at compile time.
constexpr std::array<Signature, 11> kTable = {{
    {SignatureId::kResolution1, "resolution_1", "7F 40 7E 01 80 0A",
     "video resolution, first choice", "ResolutionLabel"},
    {SignatureId::kResolution2, "resolution_2", "7F D0 7E 02 80 10",
     "video resolution, second choice", ""},
    {SignatureId::kResolution3, "resolution_3", "7F 00 7E 05 80 04",
     "video resolution, third choice", ""},
    {SignatureId::kFps, "fps", "70 04 7D 01 80 02", "frame rate", "FpsLabel"},
    {SignatureId::kRotation, "rotation", "11 73 F0 A2 02 1E", "picture rotation and mirroring",
     "RotationLabel"},
    {SignatureId::kExposure, "exposure", "18 56 40 34 11 3B", "exposure", "ExpositionLabel"},
    {SignatureId::kBrightness, "brightness", "18 53 83 54 9B 55", "brightness", "BrightLabel"},
    {SignatureId::kSensor, "sensor", "53 45 4E 53 4F 52 20 2D 20", "sensor name text", ""},
    {SignatureId::kVersion1, "version_1", "6D 5F 46 41 54 33 32 20",
     "version text, first choice (36 bytes)", ""},
    {SignatureId::kVersion2, "version_2", "56 45 52 53 49 4F 4E 20 2D 20",
     "version text, second choice (47 bytes)", ""},
    {SignatureId::kSettingsBlock, "settings_block", "FF FF FF FF FF FF FF FF FF 00",
     "53-byte settings block", "UdfLabel"},
}};

// Runs at compile time: entry i must carry the id whose value is i.
constexpr bool TableInIdOrder() {
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
static_assert(TableInIdOrder(), "signature table must follow the order of SignatureId");

// Returns -1 for anything that is not a hex digit, so SignatureBytes skips blanks and any other
// separator.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::span<const Signature> SignatureTable() { return kTable; }

const Signature& GetSignature(SignatureId id) { return kTable[static_cast<size_t>(id)]; }

const Signature* FindSignature(std::string_view name) {
  for (const Signature& s : kTable) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Pairs digits by their position among hex digits only: "7F" gives high = 7, then F = 15, so 7 *
// 16 + 15 = 127 is pushed. A lone last digit stays in `high` and is dropped.
std::vector<uint8_t> SignatureBytes(SignatureId id) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : GetSignature(id).hex) {
    const int v = HexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

// Parses the hex text again on each call; only complete pairs are counted.
size_t SignatureLength(SignatureId id) { return SignatureBytes(id).size(); }

// Drops spaces only; any other character is passed on to the search unchanged.
std::string CompactHex(std::string_view hex) {
  std::string out;
  for (char c : hex) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

namespace {

// A hex search from the image's start: the offset, -1, or kLookupError with the reason.
int64_t SearchHex(const std::string& path, std::string_view hex, const TSearchProgress& progress,
                  std::string* error) {
  std::string io_error;
  const int32_t found =
      SearchEngine.FindInFile(path, CompactHex(hex), 0, kSearchHex, progress, &io_error);
  // A non-empty io_error means the search failed, whatever offset it returned.
  if (!io_error.empty()) {
    if (error) *error = io_error;
    return kLookupError;
  }
  return found;
}

// The search reads a missing file as one without the signature: says why instead.
bool Readable(const std::string& path, std::string* error) {
  zelvo::io::InputFile file;
  if (file.Open(path)) return true;
  if (error) *error = "Cannot read file \"" + path + "\": " + file.error().reason;
  return false;
}

}  // namespace

int64_t FindSignatureOffset(const std::string& path, SignatureId id, std::string* error) {
  return SearchHex(path, GetSignature(id).hex, nullptr, error);
}

Found FindHexSignature(const std::string& path, std::string_view hex,
                       const std::function<bool(int64_t size, int64_t position)>& progress,
                       std::string* error) {
  // An empty path skips the readability check and goes straight to the search.
  if (!path.empty() && !Readable(path, error)) return {kLookupError, kLookupError};
  const int64_t offset = SearchHex(path, hex, progress, error);
  // Both -1 and kLookupError pass through unchanged into offset and data.
  if (offset < 0) return {offset, offset};
  // The bytes the search matched: an odd last digit is not one.
  const auto length = static_cast<int64_t>(SearchEngine.KeepHexDigits(hex).size() / 2);
  return {offset, offset + length};
}

AnySignature FindAnySignature(const std::string& path, std::string* error) {
  // Checked once up front, because each lookup below would otherwise read a missing file as
  // holding no signature and end in kNone.
  if (!Readable(path, error)) return AnySignature::kError;
  for (const Signature& signature : SignatureTable()) {
    // Stops at the first error, or at the first signature found in table order.
    const int64_t offset = FindSignatureOffset(path, signature.id, error);
    if (offset == kLookupError) return AnySignature::kError;
    if (offset >= 0) return AnySignature::kFound;
  }
  return AnySignature::kNone;
}

int64_t FindSignatureData(const std::string& path, SignatureId id, std::string* error) {
  const int64_t offset = FindSignatureOffset(path, id, error);
  // Negative results are returned as they are, so -1 and kLookupError are never shifted by the
  // length.
  if (offset < 0) return offset;
  return offset + static_cast<int64_t>(SignatureLength(id));
}

}  // namespace signatures
