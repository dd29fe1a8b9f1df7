// Whether a file's bytes can be a Config.txt (or its Config.bat) at all, before the tab reads it
// as one or a save replaces it: a firmware image or another file picked by mistake is refused
// with its reason, never rewritten as settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace config_txt {

enum class Content {
  kSettings,    // has a "SET" line or a [Config] section line
  kBlank,       // empty or only blanks and line ends: nothing in it to lose
  kNulBytes,    // holds NUL bytes (a firmware image, any binary file)
  kBinary,      // control bytes that no text holds
  kNoSettings,  // text without any "SET" line and without a [Config] section line
  kTooLarge,    // far larger than any settings file
};

// The largest file taken for a settings file; it is a few kilobytes.
inline constexpr uint64_t kMaxConfigTextSize = uint64_t{1} << 20;

// What `bytes` are. A "SET" line is one whose first word (after blanks) is SET in any letter
// case, followed by a blank and holding "=".
Content JudgeContent(std::string_view bytes);
// True for the contents a tab may read as settings and a save may replace.
inline bool IsConfigText(Content content) {
  return content == Content::kSettings || content == Content::kBlank;
}

// The file at `path` judged as above (read-only, at most kMaxConfigTextSize bytes are taken).
struct FileContent {
  bool missing = false;  // no file there: a save creates one
  bool read = false;     // false with `error` when it could not be read
  Content content = Content::kBlank;
  std::string error;
};
FileContent JudgeFile(const std::string& path);

// Why a content is refused, in the window's language (empty for a Config.txt).
std::string RefusalReason(Content content, bool english);

}  // namespace config_txt
