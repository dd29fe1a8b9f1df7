/*
 * Reads the update descriptor and compares versions using only bytes in memory.
 * ReadUpdateDescriptor parses the INI text and trims the section's Version, Descriptor and File
 * values with TrimControls. It then decides through IsNewerVersion, which compares the
 * VersionNumbers of both texts. The outcome and any English error go into a DescriptorCheck.
 * StampedVersion finds the version a release file carries after kReleaseStampPrefix.
 */
#include "editor/updater/update_descriptor.h"

#include <algorithm>

#include "common/ini/ini_file.h"

namespace updater {

std::string TrimControls(std::string_view s) {
  // Every byte up to 0x20 counts as blank: space, tab, CR, LF and NUL. The unsigned cast keeps
  // bytes of 0x80 and above, as in UTF-8 text, from being read as negative and trimmed.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::vector<uint64_t> VersionNumbers(std::string_view text) {
  std::vector<uint64_t> numbers;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint64_t n = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // Digits past the 18th are dropped, so `n` stays below 10^18 and cannot overflow. For
      // example, "99999999999999999999999" gives 999999999999999999.
      if (digits < 18) n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    numbers.push_back(n);
    // A dot continues the version only when a digit follows it, so "3.x" gives {3} and "1.0."
    // gives {1, 0}.
    if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      ++i;
    } else {
      break;
    }
  }
  return numbers;
}

bool IsNewerVersion(std::string_view offered, std::string_view running) {
  const auto a = VersionNumbers(offered);
  const auto b = VersionNumbers(running);
  // An offer with no leading number is never newer. A running text with none compares as all
  // zeros.
  if (a.empty()) return false;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const uint64_t x = i < a.size() ? a[i] : 0;
    const uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string StampedVersion(std::string_view bytes) {
  const std::string_view prefix = kReleaseStampPrefix;
  for (size_t at = bytes.find(prefix); at != std::string_view::npos;
       at = bytes.find(prefix, at + 1)) {
    const size_t begin = at + prefix.size();
    size_t end = begin;
    // A version ends at NUL, CR or LF, or after 100 bytes.
    while (end < bytes.size() && end - begin < 100 && bytes[end] != '\0' && bytes[end] != '\n' &&
           bytes[end] != '\r') {
      ++end;
    }
    const std::string_view version = bytes.substr(begin, end - begin);
    if (!VersionNumbers(version).empty()) return std::string(version);
  }
  return "";
}

bool ReadUpdateDescriptor(std::string_view bytes, const std::string& section,
                          const std::string& current_version, DescriptorCheck& check,
                          std::string& fileUrl) {
  const ini::IniDocument doc = ini::IniDocument::Parse(bytes);
  if (!doc.HasSection(section)) {
    check.server_version.clear();
    check.changes.clear();
    check.result = UpdateCheckResult::kFailed;
    check.error = "the update descriptor has no section [" + section + "]";
    return false;
  }
  const auto named_version = doc.Get(section, "Version");
  // The optional is kept so that a missing key is told apart from a present one. When the key is
  // missing, the shown version falls back to `current_version`, but the check still fails below.
  const std::string version = TrimControls(named_version.value_or(current_version));
  // A missing Descriptor keeps the previous changes text.
  const std::string changes = TrimControls(doc.Get(section, "Descriptor").value_or(check.changes));
  check.server_version = version;
  check.changes = changes;
  // A descriptor that names no version says nothing about the running one: a failed check,
  // never "the latest version".
  if (!named_version || version.empty()) {
    check.result = UpdateCheckResult::kFailed;
    check.error = "the server's descriptor names no version";
    return false;
  }
  if (VersionNumbers(version).empty()) {
    check.result = UpdateCheckResult::kFailed;
    check.error = "the update descriptor names no version number: \"" + version + "\"";
    return false;
  }
  // Only a later release is offered: an older one, however well signed, is never installed.
  const bool newer = IsNewerVersion(version, TrimControls(current_version));
  check.result = newer ? UpdateCheckResult::kNewer : UpdateCheckResult::kUpToDate;
  // Not newer means up to date: false is returned and `fileUrl` is left as it was.
  if (!newer) return false;
  // `fileUrl` is stored untrimmed; only a trimmed copy is tested, so "File= \t" fails here.
  fileUrl = doc.Get(section, "File").value_or(fileUrl);
  // An offer without a file to download cannot be taken: the click must still get an answer.
  if (TrimControls(fileUrl).empty()) {
    check.result = UpdateCheckResult::kFailed;
    check.error = "the server's descriptor offers " + version + " but names no file";
    return false;
  }
  return true;
}

}  // namespace updater
