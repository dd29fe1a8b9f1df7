// The verified self-update: download through TInetUpdater, check the release's detached
// Ed25519 signature against the publisher's key, and only then swap the executable.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/services.h"
#include "editor/updater/updater_settings.h"

namespace updater {

// Beside the executable: the download target (".new") and the previous release (".old").
struct UpdatePaths {
  std::string executable;
  std::string new_file;
  std::string old_file;
};
UpdatePaths PathsBeside(const std::string& executable);

enum class SignatureCheck {
  kValid,
  kNoPublisherKey,      // the setting is empty or not 64 hex digits
  kSignatureMissing,    // FILE.sig could not be fetched
  kSignatureMalformed,  // FILE.sig is not 64 bytes
  kSignatureWrong,      // the signature does not match the file and the publisher's key
  kReleaseUnreadable,
};

// Checks `release_path` against a detached signature (64 raw bytes) and the publisher's public
// key (64 hex digits).
SignatureCheck VerifyRelease(const std::string& release_path, std::string_view signature,
                             std::string_view public_key_hex);
// What the operator is told when a release is refused.
std::string RejectionMessage(SignatureCheck check, bool english);

// Renames the executable to the old file and the new file to the executable (which keeps the
// executable's permissions). When the second rename fails the old release is put back. True
// when the new release is in place.
bool SwapExecutable(const UpdatePaths& paths);

enum class UpdateOutcome { kNoUpdate, kRejected, kSwapFailed, kSwapped };

// Deletes leftovers, asks the server, downloads, verifies and swaps. The operator is told when
// a release is refused; the running executable is touched only for a verified release.
UpdateOutcome DownloadVerifyAndSwap(const UpdaterSettings& settings, const UpdatePaths& paths,
                                    const std::string& editor_version, platform::Dialogs& dialogs,
                                    const platform::Clock& clock, bool english);

}  // namespace updater
