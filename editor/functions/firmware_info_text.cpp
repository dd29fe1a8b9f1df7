/*
 * Turns the bytes found behind the sensor and version markers into the texts of the firmware
 * information boxes, and swaps the window's fixed texts into the other language. SensorInfo and
 * VersionInfo ask the lookup for a marker's position. They read a fixed number of bytes behind it
 * through ReadBytesAt and decode them with SensorText or VersionText, both built on BytesAsText. A
 * lookup error gives an empty, not-ok InfoText. A missing marker gives an ok InfoText holding the
 * not-found text in the chosen language. InOtherLanguage searches these texts and the camera
 * functions' names to turn a box's text over.
 */
#include "editor/functions/firmware_info_text.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "common/io/checked_io.h"
#include "common/text/cp1251.h"
#include "editor/functions/camera_functions.h"

namespace firmware_info {
namespace {

using camera_functions::LocalText;
// Both marker texts are also in InOtherLanguage's table, so a box showing one of them follows a
// language switch.
constexpr LocalText kSensorNotFound{"Маркер сенсора не найден", "Sensor marker not found"};
constexpr LocalText kVersionNotFound{"Маркер версии не найден", "Version marker not found"};

// Stops at `count` or at the end of the vector, whichever comes first. Zero bytes are replaced
// before conversion so the text holds no embedded NUL. With drop_letters the listed bytes are
// skipped entirely, so the text can be shorter than the bytes read.
std::string BytesAsText(const std::vector<uint8_t>& bytes, size_t count, bool drop_letters) {
  std::string cp1251;
  for (size_t i = 0; i < bytes.size() && i < count; ++i) {
    const uint8_t b = bytes[i];
    if (drop_letters && (b == 0x4C || b == 0x5A || b == 0xC2 || b == 0x49 || b == 0xCE)) continue;
    cp1251.push_back(b == 0 ? '.' : static_cast<char>(b));
  }
  return text::Cp1251ToUtf8(cp1251);
}

}  // namespace

// Integer division truncates the kilobytes: 1500 bytes gives "1 KB (1500 byte)".
std::string SizeText(int64_t size, bool russian) {
  return std::to_string(size / 1024) + (russian ? " КБ (" : " KB (") + std::to_string(size) +
         (russian ? " байт)" : " byte)");
}

// With all 17 bytes read, bytes 0 to 12 form the name and byte 16 decides the suffix. If the file
// ends after 10 bytes, the name is 10 characters long and the size check leaves the suffix out.
std::string SensorText(const std::vector<uint8_t>& bytes) {
  std::string out = BytesAsText(bytes, kSensorNameBytes, false);
  if (bytes.size() > kSensorFlagOffset && bytes[kSensorFlagOffset] == 0x4C) {
    out += "+OV OV7670 YUV";
  }
  return out;
}

// Decodes every byte read, unlike SensorText, which stops at the name length.
std::string VersionText(const std::vector<uint8_t>& bytes) {
  return BytesAsText(bytes, bytes.size(), true);
}

std::string ClipboardSummary(const std::string& crc, const std::string& size,
                             const std::string& sensor, const std::string& version) {
  return "ZelvoBin: " + crc + "; " + size + "; " + sensor + "; " + version + ";";
}

// The buffer is sized to `count` and then shrunk to the number actually read. A read near or past
// the end of the file therefore returns fewer bytes, possibly none, instead of failing.
std::optional<std::vector<uint8_t>> ReadBytesAt(const std::string& file_name, int64_t offset,
                                                size_t count, std::string* error) {
  zelvo::io::InputFile file;
  auto fail = [&]() -> std::optional<std::vector<uint8_t>> {
    if (error) *error = "Cannot read file \"" + file_name + "\": " + file.error().reason;
    return std::nullopt;
  };
  if (!file.Open(file_name)) return fail();
  std::vector<uint8_t> bytes(count);
  // Refused before the cast to unsigned, where a negative offset would become a huge position.
  if (offset < 0) return fail();
  const auto got = file.ReadAt(bytes.data(), count, static_cast<uint64_t>(offset));
  if (!got) return fail();
  bytes.resize(*got);
  return bytes;
}

namespace {

// Shared by SensorInfo and VersionInfo. ReadBytesAt writes a file error straight into info.error,
// and ok is set only after decoding, so a failed read returns not ok with the reason.
template <typename Decode>
InfoText BytesBehind(const std::string& file_name, int64_t position, size_t count, Decode decode) {
  InfoText info;
  const auto bytes = ReadBytesAt(file_name, position, count, &info.error);
  if (!bytes) return info;
  info.text = decode(*bytes);
  info.ok = true;
  return info;
}

}  // namespace

InfoText SensorInfo(const std::string& file_name, const signatures::Lookup& lookup, bool russian) {
  const int64_t position = lookup(signatures::SignatureId::kSensor);
  // Tested before the general negative case so that a lookup error, already reported, gives an
  // empty result instead of the not-found text. Any other negative position means the marker is
  // absent.
  if (position == signatures::kLookupError) return {};
  if (position < 0) {
    return {true, kSensorNotFound.Pick(russian), ""};
  }
  return BytesBehind(file_name, position, kSensorReadBytes, SensorText);
}

InfoText VersionInfo(const std::string& file_name, const signatures::Lookup& lookup, bool russian) {
  int64_t position = lookup(signatures::SignatureId::kVersion1);
  size_t count = kVersion1Bytes;
  // Only a first result of exactly -1 moves on to the second marker, and the count switches from
  // kVersion1Bytes to kVersion2Bytes with it. Any other negative first result is judged below
  // without trying the second marker.
  if (position == -1) {
    position = lookup(signatures::SignatureId::kVersion2);
    count = kVersion2Bytes;
  }
  if (position == signatures::kLookupError) return {};
  if (position < 0) {
    return {true, kVersionNotFound.Pick(russian), ""};
  }
  return BytesBehind(file_name, position, count, VersionText);
}

// Compares the text with each entry's form in the current language and returns the entry's form in
// the target language. The first match wins, in the order of the lists below. A text read from the
// image matches nothing and gives nullopt.
std::optional<std::string> InOtherLanguage(std::string_view text, bool to_russian) {
  auto other = [&](const LocalText& t) -> std::optional<std::string> {
    if (text == t.Pick(!to_russian)) return std::string(t.Pick(to_russian));
    return std::nullopt;
  };
  for (const LocalText& t : {kSensorNotFound, kVersionNotFound, camera_functions::kRefreshError,
                             camera_functions::kUnknownName}) {
    if (auto found = other(t)) return found;
  }
  for (auto names : {camera_functions::RotationNames(), camera_functions::ExpositionNames()}) {
    for (const camera_functions::NameEntry& entry : names) {
      if (auto found = other(entry.name)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace firmware_info
