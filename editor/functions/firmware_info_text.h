// What the firmware information boxes show, built from bytes read behind the sensor and
// version markers. Texts are UTF-8 for the window; the bytes are Windows-1251.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/functions/signature_table.h"

namespace firmware_info {

// Bytes read behind the sensor marker, and how many are shown as the sensor's name.
inline constexpr size_t kSensorNameBytes = 13;
// The byte 16 places behind the marker is L (4C) on images built for the OV7670 sensor.
inline constexpr size_t kSensorFlagOffset = 16;
inline constexpr size_t kSensorReadBytes = kSensorFlagOffset + 1;
// Bytes of version text behind the first and the second version marker.
inline constexpr size_t kVersion1Bytes = 36;
inline constexpr size_t kVersion2Bytes = 47;

// "1024 КБ (1048576 байт)" or "1024 KB (1048576 byte)".
std::string SizeText(int64_t size, bool russian);

// The first 13 bytes as text (00 becomes a full stop), followed by "+OV OV7670 YUV" when the
// byte 16 places behind the marker is L. `bytes` may be shorter at the end of the file.
std::string SensorText(const std::vector<uint8_t>& bytes);

// The bytes as text: 00 becomes a full stop, the bytes 4C, 5A, C2, 49 and CE are left out.
std::string VersionText(const std::vector<uint8_t>& bytes);

// The clipboard line: "ZelvoBin: " crc "; " size "; " sensor "; " version ";".
std::string ClipboardSummary(const std::string& crc, const std::string& size,
                             const std::string& sensor, const std::string& version);

// Up to `count` bytes of the file from `offset` (fewer at its end). nullopt when the file
// cannot be opened or read, with the file and the reason in `error`.
std::optional<std::vector<uint8_t>> ReadBytesAt(const std::string& file_name, int64_t offset,
                                                size_t count, std::string* error = nullptr);

// The text of the sensor or version box, found through `lookup`. Not ok after a lookup error
// (already reported, `error` empty) or a file error (`error` names the file and the reason).
struct InfoText {
  bool ok = false;
  std::string text;
  std::string error;
};
// The sensor text behind its marker, or "Маркер сенсора не найден" / "Sensor marker not found".
InfoText SensorInfo(const std::string& file_name, const signatures::Lookup& lookup, bool russian);
// The version text behind the first version marker, else behind the second, or "Маркер версии
// не найден" / "Version marker not found".
InfoText VersionInfo(const std::string& file_name, const signatures::Lookup& lookup, bool russian);

// A text that an information box takes from the window's own tables (a marker not found, the
// refresh's error mark, a setting's name), in the other language; nullopt for anything else,
// such as a text read from the image, which reads the same in both. A language switch turns
// the boxes over with it, so none keeps the old language until the next read.
std::optional<std::string> InOtherLanguage(std::string_view text, bool to_russian);

}  // namespace firmware_info
