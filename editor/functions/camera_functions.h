// The five camera settings a firmware image holds behind fixed byte signatures: where their four
// bytes lie behind the signature, how a value is shown, the name tables and the preset patterns.
// All of it is data; the window only moves bytes between its controls and these functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/functions/signature_table.h"

namespace camera_functions {

using Bytes4 = std::array<uint8_t, 4>;

// A text in both language modes, UTF-8.
struct LocalText {
  const char* ru;
  const char* en;
  const char* Pick(bool russian) const { return russian ? ru : en; }
};

enum class Group { kResolution, kFps, kRotation, kExposition, kBright };
inline constexpr int kGroupCount = 5;

enum class Decoding {
  kWordB3B1,        // b3 * 256 + b1, decimal
  kByte2,           // b2, decimal
  kByte0,           // b0, decimal
  kRotationName,    // name of b0
  kExpositionName,  // name of b0
};

struct NameEntry {
  uint8_t b0;
  LocalText name;
};

struct Preset {
  const char* button;                // control name
  const char* caption;               // caption the window starts with
  Bytes4 bytes;                      // w0..w3
  const char* en_tail;               // English end of the preset message (two wordings exist)
  const char* en_caption = nullptr;  // English caption where it differs from `caption`
  const char* words = "";            // blank-separated plain words that also name the preset
};

struct FunctionLayout {
  Group group;
  const char* group_box;      // GroupBox5 ...
  const char* group_caption;  // Russian caption of the group
  const char* prefix;         // Resolution, Fps, Rotation, Exposition, Bright
  const char* info_box;       // InfoFunResolution, InfoFunEditFps ...
  // Signatures tried in order while absent; the first is the caption of the group's label.
  std::span<const signatures::SignatureId> signatures;
  // The frame rate's b2, b3 lie behind a skip region that starts at P + 2 (see LocateBytes).
  bool skip_region;
  Decoding decoding;
  LocalText read_message;    // followed by the value
  LocalText preset_message;  // followed by the preset's caption and the tail
  std::span<const Preset> presets;
  // A decoded value at or above this is not a real setting (0 = no limit).
  int out_of_range_from;
};

const FunctionLayout& Layout(Group group);
std::span<const FunctionLayout> AllLayouts();

// The tail that follows the caption in every Russian preset message.
inline constexpr char kPresetTailRu[] = ". Для изменения нажмите \"Записать\"";

// The preset whose caption (either language) or plain word is `name`, letter case ignored for
// Latin letters; nullptr when none is.
const Preset* FindPreset(const FunctionLayout& layout, std::string_view name);

// The message a preset choice adds to the message list; `caption` is the preset's caption as
// shown (it follows the language).
std::string PresetMessage(const FunctionLayout& layout, const Preset& preset,
                          std::string_view caption, bool russian);

// Where the setting of `layout` starts: its signatures are tried in order while absent.
struct SettingPlace {
  int64_t position = -1;  // -1 absent, signatures::kLookupError after a file error
  int signature = -1;     // index into layout.signatures of the one found
};
SettingPlace LocateSetting(const FunctionLayout& layout, const signatures::Lookup& lookup);

// Whether `preset` is offered for an image whose setting was found by `signature` (index into
// layout.signatures): a resolution behind the first signature has no 1280, one behind the
// second no 320; every other preset is always offered.
bool PresetOffered(const FunctionLayout& layout, int signature, const Preset& preset);

std::span<const NameEntry> RotationNames();
std::span<const NameEntry> ExpositionNames();
// The name used when b0 is in neither table.
inline constexpr LocalText kUnknownName{"не знаю", "I do not know"};
// What the refresh puts in every function information box before it reads.
inline constexpr LocalText kRefreshError{"Ошибка!", "Error!"};

// The value of b0..b3 as the group shows it, and whether it is a plausible setting.
struct Decoded {
  std::string text;
  bool in_range = true;
};
Decoded Decode(const FunctionLayout& layout, const Bytes4& bytes, bool russian);

// The file positions of b0..b3 for a setting that starts at `p`. The frame rate walks its skip
// region by reading the image: ten steps from P + 2, each one byte; a step whose byte is 0x32
// also passes over the four bytes that follow it, unexamined. Read and write both call this, so a
// write puts w2, w3 exactly where a read finds b2, b3. `read_byte` returns nullopt past the end.
template <typename ReadByte>
std::optional<std::array<int64_t, 4>> LocateBytes(const FunctionLayout& layout, int64_t p,
                                                  ReadByte&& read_byte) {
  if (!layout.skip_region) return std::array<int64_t, 4>{p, p + 1, p + 2, p + 3};
  int64_t pos = p + 2;
  for (int step = 0; step < 10; ++step) {
    std::optional<uint8_t> b = read_byte(pos);
    if (!b) return std::nullopt;
    pos += (*b == 0x32) ? 5 : 1;
  }
  return std::array<int64_t, 4>{p, p + 1, pos, pos + 1};
}

struct IoResult {
  bool ok = false;
  Bytes4 bytes{};               // what was read
  std::string error;            // names the file and the reason when !ok
  bool backup_written = false;  // a write kept the backup it was asked for
};

// Reads b0..b3 of the setting at `p` of the image, opened for reading only.
IoResult ReadSetting(const std::string& path, const FunctionLayout& layout, int64_t p);
// Writes w0..w3 where ReadSetting finds b0..b3, as one whole change of the image (see
// image_edit.h). Nothing is written unless all four positions lie inside the image, so the
// image's size never changes. With a `backup` path the image as it was is kept there first;
// when that fails, the image is not touched.
IoResult WriteSetting(const std::string& path, const FunctionLayout& layout, int64_t p,
                      const Bytes4& bytes, const std::string& backup = "");

// A write-row box: a hexadecimal number from 00 to FF (blanks around it allowed).
std::optional<uint8_t> ParseWriteBox(std::string_view text);
// Two upper-case hexadecimal digits.
std::string ByteText(uint8_t value);
// The brightness position as the write row gets it: upper-case hex without a leading zero.
std::string BrightnessText(int position);
inline constexpr Bytes4 kBrightTail{0, 0x56, 0x40, 0x57};  // w1..w3 of the brightness pattern
// The four bytes the brightness position (0 to 255) writes: the position, then the tail.
Bytes4 BrightnessBytes(int position);

}  // namespace camera_functions
