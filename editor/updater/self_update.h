// The verified self-update: download through TInetUpdater, check the release's detached
// Ed25519 signature against the publisher's key, and only then swap the executable.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/services.h"
#include "editor/updater/http_download.h"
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
  kReleaseUnversioned,  // a signed file without its version stamp
  kReleaseNotNewer,     // a signed file of this release or an older one (a rollback)
};

// Checks the bytes of a release against a detached signature (64 raw bytes) and the
// publisher's public key (64 hex digits).
SignatureCheck VerifyRelease(std::string_view release, std::string_view signature,
                             std::string_view public_key_hex);
// VerifyRelease, then the version stamped in the same bytes must be newer than `running`.
SignatureCheck VerifyNewerRelease(std::string_view release, std::string_view signature,
                                  std::string_view public_key_hex, std::string_view running);
// What the operator is told when a release is refused.
std::string RejectionMessage(SignatureCheck check, bool english);

// Renames the executable to the old file and the new file to the executable (which keeps the
// executable's permissions). When the second rename fails the old release is put back. True
// when the new release is in place; otherwise `error` says which rename failed and why.
bool SwapExecutable(const UpdatePaths& paths, std::string* error = nullptr);

enum class UpdateOutcome {
  kNoUpdate,    // up to date, or the operator declined the offer
  kFailed,      // the check or the download failed; the operator was told why
  kCancelled,   // the operator cancelled a transfer
  kRejected,    // the release failed its verification; the operator was told which
  kSwapFailed,  // verified but not put in place; `swap_error` says why
  kSwapped,
};

// Deletes leftovers, asks the server, downloads, verifies and swaps. The operator is told when
// a check, a download or a release fails; the running executable is touched only for a verified
// newer release. `transfer` watches both downloads (progress, cancel, speed floor).
UpdateOutcome DownloadVerifyAndSwap(const UpdaterSettings& settings, const UpdatePaths& paths,
                                    const std::string& editor_version, platform::Dialogs& dialogs,
                                    const platform::Clock& clock, bool english,
                                    const TransferControl& transfer = {},
                                    std::string* swap_error = nullptr);

}  // namespace updater
