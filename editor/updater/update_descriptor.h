// The update descriptor updates.ini and release versions: pure rules on bytes, no network and no
// signature check, so that the descriptor's parser is fuzzed and tested without the updater's
// libraries (libcurl, libsodium).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The leading dotted numbers of a version text: "1.0.6.0 beta 11112011" gives 1, 0, 6, 0.
// Empty when the text does not begin with a number.
std::vector<uint64_t> VersionNumbers(std::string_view text);
// True when `offered` names a later release than `running` by those numbers (missing trailing
// numbers count as 0, so 1.0.7 is newer than 1.0.6.0 and 1.0.6 is not).
bool IsNewerVersion(std::string_view offered, std::string_view running);

// Every release of the editor carries its version in its program file, behind this prefix
// and ended by a NUL or a line end, so that a signed file proves which release it is.
inline constexpr char kReleaseStampPrefix[] = "ZelvoBinRelease=";
// The first stamped version in `bytes` that begins with a number; "" when there is none.
std::string StampedVersion(std::string_view bytes);

// Trims leading and trailing blanks and control characters.
std::string TrimControls(std::string_view s);

enum class UpdateCheckResult { kNewer, kUpToDate, kFailed };

// What a descriptor tells about the running version. Fields the descriptor leaves out keep
// what they held before (the changes text), as the update check shows them.
struct DescriptorCheck {
  std::string server_version;
  std::string changes;
  UpdateCheckResult result = UpdateCheckResult::kUpToDate;
  // Why the check failed, in English; unchanged unless it failed.
  std::string error;
};

// Reads the descriptor `bytes` for `section`: true when it offers a version newer than
// `current_version` and names its file, which then goes into `fileUrl` (else `fileUrl` keeps
// its value). Empties the version and changes when the section is missing.
bool ReadUpdateDescriptor(std::string_view bytes, const std::string& section,
                          const std::string& current_version, DescriptorCheck& check,
                          std::string& fileUrl);

}  // namespace updater
