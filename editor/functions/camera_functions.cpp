/*
 * Holds the data for the five camera settings and the functions that move their four bytes in and
 * out of a firmware image. LocateSetting finds where a setting starts by trying the group's
 * signatures in order. Positions (through LocateBytes) turns that start into four file offsets,
 * and both ReadSetting and WriteSetting use it, so a write lands where a read looks. Decode and
 * the name tables turn bytes into shown text. FindPreset, PresetMessage and PresetOffered serve
 * the preset buttons, and ParseWriteBox, ByteText and BrightnessText convert between bytes and the
 * hex write boxes.
 */
#include "editor/functions/camera_functions.h"

#include <cctype>

#include "common/io/checked_io.h"
#include "common/text/ascii.h"
#include "editor/functions/image_edit.h"

namespace camera_functions {

namespace {

// PresetMessage appends one of these two English tails in English mode; each preset names its own.
// In Russian mode kPresetTailRu is used instead.
constexpr char kTailClick[] = ". To change the click \"Write\"";
constexpr char kTailNoThe[] = ". To change click \"Write\"";

// Each entry lists, in order: button name, starting caption, the four bytes written, the English
// tail, an optional English caption, and the plain words FindPreset also accepts.
constexpr Preset kResolutionPresets[] = {
    {"ResolutionButton320", "320", {0x7F, 0x40, 0x7E, 0x01}, kTailClick, nullptr, "320x240"},
    {"ResolutionButton640", "640", {0x7F, 0x80, 0x7E, 0x02}, kTailClick, nullptr, "640x480"},
    {"ResolutionButton720", "720", {0x7F, 0xD0, 0x7E, 0x02}, kTailClick, nullptr, "720x480"},
    {"ResolutionButton1280", "1280", {0x7F, 0x00, 0x7E, 0x05}, kTailClick, nullptr, "1280x720"},
};

constexpr Preset kFpsPresets[] = {
    {"FpsButton31", "31", {0xE4, 0xFD, 0x1F, 0x12}, kTailClick},
    {"FpsButton25", "25", {0x7D, 0x01, 0x19, 0x12}, kTailNoThe},
    {"FpsButton15", "15", {0x7D, 0x02, 0x0F, 0x12}, kTailNoThe},
};

constexpr Preset kRotationPresets[] = {
    {"RotationButton180", "180%", {0x07, 0x7A, 0x1A, 0x7B}, kTailNoThe, nullptr, "180 upside-down"},
    {"RotationButtonZ", "<z>", {0x17, 0x7A, 0x1A, 0x7B}, kTailNoThe, nullptr, "z mirror"},
    {"RotationButton180Z",
     "180%+<z>",
     {0x27, 0x7A, 0x1A, 0x7B},
     kTailNoThe,
     nullptr,
     "180z 180+z 180-mirror"},
    {"RotationButton0", "обычно", {0x37, 0x7A, 0x1A, 0x7B}, kTailNoThe, "normally", "normal 0"},
};

constexpr Preset kExpositionPresets[] = {
    {"ExpositionButton0", "обычно", {0xCA, 0xA4, 0x89, 0x96}, kTailClick, "usually", "normal 0 CA"},
    {"ExpositionButton1", "1(8A)", {0x8A, 0xA4, 0x89, 0x96}, kTailClick, nullptr, "1 8A"},
    {"ExpositionButton2", "2(9A)", {0x9A, 0xA4, 0x89, 0x96}, kTailClick, nullptr, "2 9A"},
};

// NameOf takes the first entry whose b0 matches, so each b0 should appear only once per table.
constexpr NameEntry kRotationNames[] = {
    {0x07, {"180%", "180%"}},
    {0x17, {"<z>", "<z>"}},
    {0x27, {"180%+<z>", "180%+<z>"}},
    {0x37, {"обычно", "normally"}},
};

// In both "usually" names the С is the Cyrillic letter, followed by a Latin A.
constexpr NameEntry kExpositionNames[] = {
    {0x9A, {"измененная 2(9A)", "modified 2(9A)"}},
    {0x8A, {"измененная 1(8A)", "modified 1(8A)"}},
    {0xCA, {"обычно (\u0421A)", "usually (\u0421A)"}},
};

using signatures::SignatureId;
// LocateSetting tries these three in this order. The index of the one found is what PresetOffered
// later tests.
constexpr SignatureId kResolutionSignatures[] = {
    SignatureId::kResolution1, SignatureId::kResolution2, SignatureId::kResolution3};
constexpr SignatureId kFpsSignatures[] = {SignatureId::kFps};
constexpr SignatureId kRotationSignatures[] = {SignatureId::kRotation};
constexpr SignatureId kExpositionSignatures[] = {SignatureId::kExposure};
constexpr SignatureId kBrightSignatures[] = {SignatureId::kBrightness};

// Indexed by static_cast<int>(group) in Layout, so the entries must stay in the order of the Group
// enum. Bright has no presets and an empty preset message; FPS alone has a skip region and a range
// limit of 33.
const FunctionLayout kLayouts[kGroupCount] = {
    {Group::kResolution,
     "GroupBox5",
     "Разрешение видео",
     "Resolution",
     "InfoFunResolution",
     kResolutionSignatures,
     false,
     Decoding::kWordB3B1,
     {"Прочитано удачно. Текущее разрешение: ", "Read successfully. Current resolution: "},
     {"Выбрано разрешение: ", "Selected permission: "},
     kResolutionPresets,
     0},
    {Group::kFps,
     "GroupBox4",
     "FPS",
     "Fps",
     "InfoFunEditFps",
     kFpsSignatures,
     true,
     Decoding::kByte2,
     {"Прочитано удачно. Текущее FPS: ", "Read successfully. Current FPS: "},
     {"Выбрано FPS: ", "Select FPS: "},
     kFpsPresets,
     33},
    {Group::kRotation,
     "GroupBox7",
     "Перевернутое и зеркальное видео",
     "Rotation",
     "InfoFunEditRotation",
     kRotationSignatures,
     false,
     Decoding::kRotationName,
     {"Прочитано удачно. Текущая ротация: ", "Read successfully. The current rotation: "},
     {"Ротация видео: ", "Rotation of videos: "},
     kRotationPresets,
     0},
    {Group::kExposition,
     "GroupBox8",
     "Экспозиция",
     "Exposition",
     "InfoFunEditExposition",
     kExpositionSignatures,
     false,
     Decoding::kExpositionName,
     {"Прочитано удачно. Текущая экспозиция: ", "Read successfully. Current Exposure: "},
     {"Выбрано Экспозиция: ", "Selected Exposure: "},
     kExpositionPresets,
     0},
    {Group::kBright,
     "GroupBox9",
     "Яркость",
     "Bright",
     "InfoFunEditBright",
     kBrightSignatures,
     false,
     Decoding::kByte0,
     {"Прочитано удачно. Текущая яркость: ", "Read successfully. Current brightness: "},
     {"", ""},
     {},
     0},
};

// A linear scan that returns the first entry with a matching b0. Any other byte gives kUnknownName
// in the chosen language.
std::string NameOf(std::span<const NameEntry> table, uint8_t b0, bool russian) {
  for (const NameEntry& e : table) {
    if (e.b0 == b0) return e.name.Pick(russian);
  }
  return kUnknownName.Pick(russian);
}

// Returns -1 for anything that is not a hex digit. ParseWriteBox treats -1 as a reject.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four positions of the setting at `p` in an image of `size` bytes, read through
// `read_byte`; fails (naming the file) when the image is short.
template <typename ReadByte>
std::optional<std::array<int64_t, 4>> Positions(const std::string& path, uint64_t size,
                                                const FunctionLayout& layout, int64_t p,
                                                ReadByte&& read_byte, IoResult& result) {
  // A negative p means no signature was found, or the lookup failed. Nothing is read in that case.
  if (p < 0) {
    result.error = "No setting position in \"" + path + "\"";
    return std::nullopt;
  }
  auto places = LocateBytes(layout, p, read_byte);
  // The offsets come back in increasing order, so if b3's offset is inside the image, all four
  // are.
  if (!places || static_cast<uint64_t>((*places)[3]) >= size) {
    // When LocateBytes fails, read_byte may already have stored a read error; that error is kept.
    // An empty error in that case means the walk simply ran past the end. When places exist but b3
    // lies past the end, the "ends before" message is always set.
    if (result.error.empty() || places) {
      result.error =
          "File \"" + path + "\" ends before the bytes of the setting at " + std::to_string(p);
    }
    return std::nullopt;
  }
  return places;
}

}  // namespace

// Relies on kLayouts following the enum order; for example kFps (1) picks the second entry.
const FunctionLayout& Layout(Group group) { return kLayouts[static_cast<int>(group)]; }

std::span<const FunctionLayout> AllLayouts() { return kLayouts; }

namespace {

bool SameWord(std::string_view a, std::string_view b) { return text::EqualsNoCase(a, b); }

}  // namespace

// Tries the caption, then the English caption, then each blank-separated word; the first preset
// that matches wins. For example, "180+Z" matches the second word of "180z 180+z 180-mirror". An
// empty words string skips the loop.
const Preset* FindPreset(const FunctionLayout& layout, std::string_view name) {
  for (const Preset& p : layout.presets) {
    if (SameWord(name, p.caption) || (p.en_caption && SameWord(name, p.en_caption))) return &p;
    std::string_view words = p.words;
    while (!words.empty()) {
      const size_t blank = words.find(' ');
      if (SameWord(name, words.substr(0, blank))) return &p;
      // When there is no further blank, substr(0, npos) above already took the whole rest, so the
      // remaining words become empty and the loop ends.
      words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
    }
  }
  return nullptr;
}

std::string PresetMessage(const FunctionLayout& layout, const Preset& preset,
                          std::string_view caption, bool russian) {
  // The result is the group's message, then the caption as shown, then the language's tail. Only
  // the English tail varies from preset to preset.
  std::string message = layout.preset_message.Pick(russian);
  message += caption;
  message += russian ? kPresetTailRu : preset.en_tail;
  return message;
}

// Only resolution presets depend on the signature. Index 1 hides 320 and index 0 hides 1280.
bool PresetOffered(const FunctionLayout& layout, int signature, const Preset& preset) {
  if (layout.group != Group::kResolution) return true;
  const std::string_view button = preset.button;
  if (button == "ResolutionButton320") return signature != 1;
  if (button == "ResolutionButton1280") return signature != 0;
  return true;
}

SettingPlace LocateSetting(const FunctionLayout& layout, const signatures::Lookup& lookup) {
  SettingPlace place;
  for (size_t i = 0; i < layout.signatures.size(); ++i) {
    // A file error stops the search at once and returns kLookupError with signature -1. The first
    // non-negative position wins.
    place.position = lookup(layout.signatures[i]);
    if (place.position == signatures::kLookupError) return place;
    if (place.position >= 0) {
      place.signature = static_cast<int>(i);
      return place;
    }
  }
  // Every signature was absent. Whatever negative value the last lookup gave is normalised to -1.
  place.position = -1;
  return place;
}

Bytes4 BrightnessBytes(int position) {
  // The cast keeps only the low byte of position, so values outside 0 to 255 wrap.
  return {static_cast<uint8_t>(position), kBrightTail[1], kBrightTail[2], kBrightTail[3]};
}

std::span<const NameEntry> RotationNames() { return kRotationNames; }
std::span<const NameEntry> ExpositionNames() { return kExpositionNames; }

// For numbers, the bytes are read as decimal. Example: resolution {7F, D0, 7E, 02} gives 2 * 256 +
// 208 = 720. Name decodings return early and always count as in range.
Decoded Decode(const FunctionLayout& layout, const Bytes4& b, bool russian) {
  Decoded d;
  int value = -1;
  switch (layout.decoding) {
    case Decoding::kWordB3B1:
      value = b[3] * 256 + b[1];
      break;
    case Decoding::kByte2:
      value = b[2];
      break;
    case Decoding::kByte0:
      value = b[0];
      break;
    case Decoding::kRotationName:
      d.text = NameOf(kRotationNames, b[0], russian);
      return d;
    case Decoding::kExpositionName:
      d.text = NameOf(kExpositionNames, b[0], russian);
      return d;
  }
  d.text = std::to_string(value);
  // With FPS's limit of 33, a b2 of 32 is in range and 33 is not. A limit of 0 accepts every
  // value.
  d.in_range = layout.out_of_range_from == 0 || value < layout.out_of_range_from;
  return d;
}

// Opens the file, builds a read_byte that stays within the file's size, gets the four offsets
// through Positions, then reads each byte. result.ok is set only when all four are read.
IoResult ReadSetting(const std::string& path, const FunctionLayout& layout, int64_t p) {
  IoResult result;
  // Reading needs no write access: an image on a write-protected card reads as any other.
  zelvo::io::InputFile file;
  if (!file.Open(path)) {
    result.error = "Cannot read file \"" + path + "\": " + file.error().reason;
    return result;
  }
  auto read_byte = [&](int64_t pos) -> std::optional<uint8_t> {
    uint8_t b = 0;
    // Reading past the end yields nullopt without an error message. Positions and the loop below
    // then choose the message.
    if (pos < 0 || static_cast<uint64_t>(pos) >= file.size()) return std::nullopt;
    auto got = file.ReadAt(&b, 1, static_cast<uint64_t>(pos));
    // Only a failed ReadAt records an OS reason. A short read also returns nullopt, but leaves the
    // message to the caller.
    if (!got) result.error = "Cannot read file \"" + path + "\": " + file.error().reason;
    if (!got || *got != 1) return std::nullopt;
    return b;
  };
  auto places = Positions(path, file.size(), layout, p, read_byte, result);
  if (!places) return result;
  for (int i = 0; i < 4; ++i) {
    auto b = read_byte((*places)[i]);
    if (!b) {
      // Positions already checked b3 against the size. So a miss here with no recorded error means
      // the file got shorter between the two steps.
      if (result.error.empty()) result.error = "File \"" + path + "\" shrank while it was read";
      return result;
    }
    result.bytes[i] = *b;
  }
  result.ok = true;
  return result;
}

// Walks the skip region through the ImageEdit's own ReadByte, so the offsets match ReadSetting. It
// then sets the four bytes and commits them in one step, with the optional backup.
IoResult WriteSetting(const std::string& path, const FunctionLayout& layout, int64_t p,
                      const Bytes4& bytes, const std::string& backup) {
  IoResult result;
  image_edit::ImageEdit image;
  if (!image.Open(path)) {
    result.error = image.error();
    return result;
  }
  auto read_byte = [&](int64_t pos) { return image.ReadByte(pos); };
  auto places = Positions(path, image.size(), layout, p, read_byte, result);
  if (!places) return result;
  for (int i = 0; i < 4; ++i) image.Set((*places)[i], bytes[i]);
  const bool committed = image.CommitWithBackup(backup);
  // Copied whether or not the commit succeeded, so the caller learns about a kept backup even
  // after a failure.
  result.backup_written = image.backup_written();
  if (!committed) {
    result.error = image.error();
    return result;
  }
  result.bytes = bytes;
  result.ok = true;
  return result;
}

std::optional<uint8_t> ParseWriteBox(std::string_view text) {
  // Surrounding whitespace is trimmed. Whitespace between digits is not, so "7 F" fails on the
  // blank.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    // The check runs after each digit, so leading zeros pass ("00FF" gives 255) while "100" fails
    // at 256.
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

std::string ByteText(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // High nibble first. Example: 0xAB becomes "AB" and 0x05 becomes "05".
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string BrightnessText(int position) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto v = static_cast<uint8_t>(position);
  // Below 16 only one digit is shown, so 10 gives "A". From 16 on it matches ByteText, so 171
  // gives "AB".
  if (v < 16) return std::string(1, kDigits[v]);
  return ByteText(v);
}

}  // namespace camera_functions
