#include "editor/config_txt/config_txt_content.h"

#include <algorithm>
#include <cctype>

#include "common/io/checked_io.h"
#include "common/text/ascii.h"
#include "editor/config_txt/config_txt.h"

namespace config_txt {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Control bytes a text file may hold: tab, line ends, form feed and the old end-of-file mark.
bool IsTextControl(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1A;
}

bool IsSetLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  line.remove_prefix(i);
  if (line.size() < 4) return false;
  return text::EqualsNoCase(line.substr(0, 3), "SET") && IsBlank(line[3]) &&
         line.find('=') != std::string_view::npos;
}

}  // namespace

Content JudgeContent(std::string_view bytes) {
  if (bytes.size() > kMaxConfigTextSize) return Content::kTooLarge;
  if (bytes.find('\0') != std::string_view::npos) return Content::kNulBytes;
  for (unsigned char c : bytes) {
    if (c < 0x20 && !IsTextControl(c)) return Content::kBinary;
  }
  std::string_view rest = bytes;
  if (rest.starts_with(kUtf8Bom)) rest.remove_prefix(3);
  if (rest.find_first_not_of(" \t\r\n\v\f\x1A") == std::string_view::npos) {
    return Content::kBlank;
  }
  if (HasSectionLine(bytes)) return Content::kSettings;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\r\n");
    if (IsSetLine(rest.substr(0, end))) return Content::kSettings;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return Content::kNoSettings;
}

FileContent JudgeFile(const std::string& path) {
  FileContent result;
  if (zelvo::io::KindOf(path) == zelvo::io::PathKind::kMissing) {
    result.missing = true;
    result.read = true;
    return result;
  }
  zelvo::io::IoError error;
  // One byte more than the largest settings file tells a larger file from one of that size.
  auto bytes = zelvo::io::ReadWholeFileText(path, kMaxConfigTextSize + 1, &error);
  if (!bytes) {
    // A file larger than the bound is no settings file; any other failure is said as it is.
    zelvo::io::InputFile file;
    // Beyond the bound of every Config.txt read and save, that bound's own refusal is said.
    if (file.Open(path) && file.size() > kMaxConfigTextSize && file.size() <= kMaxFileSize) {
      result.read = true;
      result.content = Content::kTooLarge;
      return result;
    }
    result.error = error.Text();
    return result;
  }
  result.read = true;
  result.content = JudgeContent(*bytes);
  return result;
}

std::string RefusalReason(Content content, bool english) {
  switch (content) {
    case Content::kSettings:
    case Content::kBlank:
      return {};
    case Content::kNulBytes:
      return english ? "it holds NUL bytes, as a firmware image or another binary file does"
                     : "в нем есть байты NUL, как в прошивке или другом двоичном файле";
    case Content::kBinary:
      return english ? "it holds binary control bytes that no text file holds"
                     : "в нем есть двоичные управляющие байты, которых нет в текстовом файле";
    case Content::kNoSettings:
      return english ? "it has no SET line and no [Config] section"
                     : "в нем нет ни одной строки SET и нет раздела [Config]";
    case Content::kTooLarge:
      return english ? "it is larger than 1 MiB, far larger than any settings file"
                     : "он больше 1 МБ, намного больше любого файла настроек";
  }
  return {};
}

}  // namespace config_txt
