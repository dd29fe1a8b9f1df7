/*
 * Runs the verified self-update. It deletes leftover .new and .old files, lets TInetUpdater check
 * the descriptor and download the release into the .new file, then fetches the detached signature
 * from the same address plus ".sig". The release bytes are verified together with the version
 * stamped in them, written back, and swapped in by two renames. Every path that does not swap the
 * .new file in removes it. Rejections reach the operator through RejectionMessage, and swap
 * failures reach the caller through swap_error.
 */
#include "editor/updater/self_update.h"

#include <sodium.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/io/checked_io.h"
#include "editor/updater/http_download.h"
#include "editor/updater/tinet_updater.h"

namespace updater {

namespace fs = std::filesystem;
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;

// replace_extension swaps any last extension rather than appending, so "dir/Zelvo-BIN" gives
// "dir/Zelvo-BIN.new" but "dir/Zelvo.exe" gives "dir/Zelvo.new".
UpdatePaths PathsBeside(const std::string& executable) {
  const fs::path exe = NativePath(executable);
  return {executable, Utf8Path(fs::path(exe).replace_extension(".new")),
          Utf8Path(fs::path(exe).replace_extension(".old"))};
}

SignatureCheck VerifyRelease(std::string_view release, std::string_view signature,
                             std::string_view public_key_hex) {
  // A library that fails to start reports a wrong signature, so no release can pass unverified.
  if (sodium_init() < 0) return SignatureCheck::kSignatureWrong;
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  size_t key_len = 0;
  // The length test comes first: with crypto_sign_PUBLICKEYBYTES of 32, exactly 64 hex digits are
  // needed, so an empty key fails here. Because no ignore set is given, any non-hex character
  // fails the decode, and the key_len test refuses a partial decode.
  if (public_key_hex.size() != 2 * sizeof key ||
      sodium_hex2bin(key, sizeof key, public_key_hex.data(), public_key_hex.size(), nullptr,
                     &key_len, nullptr) != 0 ||
      key_len != sizeof key) {
    return SignatureCheck::kNoPublisherKey;
  }
  // Only a signature of exactly crypto_sign_BYTES (64) raw bytes reaches verification; any other
  // size is reported as malformed, not as wrong.
  if (signature.size() != crypto_sign_BYTES) return SignatureCheck::kSignatureMalformed;
  const int rc = crypto_sign_verify_detached(
      reinterpret_cast<const unsigned char*>(signature.data()),
      reinterpret_cast<const unsigned char*>(release.data()), release.size(), key);
  return rc == 0 ? SignatureCheck::kValid : SignatureCheck::kSignatureWrong;
}

SignatureCheck VerifyNewerRelease(std::string_view release, std::string_view signature,
                                  std::string_view public_key_hex, std::string_view running) {
  const SignatureCheck check = VerifyRelease(release, signature, public_key_hex);
  if (check != SignatureCheck::kValid) return check;
  // The signature proved these very bytes, so the version stamped in them is the publisher's
  // word.
  const std::string version = StampedVersion(release);
  // A signed file with no stamp is refused. A stamp that IsNewerVersion does not rank above the
  // running version is refused too, so a validly signed older release cannot be installed as a
  // rollback.
  if (version.empty()) return SignatureCheck::kReleaseUnversioned;
  if (!IsNewerVersion(version, running)) return SignatureCheck::kReleaseNotNewer;
  return SignatureCheck::kValid;
}

std::string RejectionMessage(SignatureCheck check, bool english) {
  const char* ru = "";
  const char* en = "";
  // Each refusal value picks a Russian and an English reason. A new enum value needs a case here,
  // or both reasons stay empty.
  switch (check) {
    case SignatureCheck::kValid:
      return "";
    case SignatureCheck::kNoPublisherKey:
      ru = "ключ издателя не задан в этой сборке";
      en = "this build has no publisher key";
      break;
    case SignatureCheck::kSignatureMissing:
      ru = "подпись выпуска (.sig) не найдена на сервере";
      en = "the release signature (.sig) could not be fetched";
      break;
    case SignatureCheck::kSignatureMalformed:
      ru = "файл подписи выпуска поврежден";
      en = "the release signature file is malformed";
      break;
    case SignatureCheck::kSignatureWrong:
      ru = "подпись не совпадает: файл изменен или подписан чужим ключом";
      en = "the signature does not match: the file was altered or signed by someone else";
      break;
    case SignatureCheck::kReleaseUnreadable:
      ru = "скачанный файл не читается";
      en = "the downloaded file cannot be read";
      break;
    case SignatureCheck::kReleaseUnversioned:
      ru = "в подписанном файле не указана его версия";
      en = "the signed file does not state its version";
      break;
    case SignatureCheck::kReleaseNotNewer:
      ru = "подписанный файл не новее работающей версии";
      en = "the signed file is not newer than the running version";
      break;
  }
  if (english) {
    return std::string("Update refused: ") + en +
           ".\nThe downloaded file was deleted; this version keeps running.";
  }
  return std::string("Обновление отклонено: ") + ru +
         ".\nСкачанный файл удален, работает прежняя версия.";
}

namespace {

// A rename within the folder, replacing; false with the system's reason. On Windows the running
// program's file may be renamed (not deleted or overwritten), which is what the swap does.
bool Rename(const std::string& from, const std::string& to, std::string* reason) {
  zelvo::io::IoError error;
  if (zelvo::io::RenameOver(from, to, &error)) return true;
  *reason = error.reason;
  return false;
}

}  // namespace

// First copies the executable's permissions onto the new file, so a 0755 program stays 0755. If
// the status cannot be read, the new file keeps its own permissions.
bool SwapExecutable(const UpdatePaths& paths, std::string* error) {
  std::error_code ec;
  const fs::perms perms = fs::status(NativePath(paths.executable), ec).permissions();
  if (!ec) fs::permissions(NativePath(paths.new_file), perms, ec);
  std::string reason;
  // If this first rename fails, nothing has moved yet, and the executable is untouched.
  if (!Rename(paths.executable, paths.old_file, &reason)) {
    if (error)
      *error = "cannot rename " + paths.executable + " to " + paths.old_file + ": " + reason;
    return false;
  }
  if (Rename(paths.new_file, paths.executable, &reason)) return true;
  if (error) *error = "cannot rename " + paths.new_file + " to " + paths.executable + ": " + reason;
  std::string ignored;
  // Puts the old release back under the executable's name. The result of that restore is not
  // reported; the error names the second rename.
  Rename(paths.old_file, paths.executable, &ignored);
  return false;
}

UpdateOutcome DownloadVerifyAndSwap(const UpdaterSettings& settings, const UpdatePaths& paths,
                                    const std::string& editor_version, platform::Dialogs& dialogs,
                                    const platform::Clock& clock, bool english,
                                    const TransferControl& transfer, std::string* swap_error) {
  // Clears files from an earlier run, so a stale .new can never be verified or swapped in by
  // mistake.
  std::error_code ignored;
  fs::remove(NativePath(paths.old_file), ignored);
  fs::remove(NativePath(paths.new_file), ignored);

  TInetUpdater::Environment env;
  env.dialogs = &dialogs;
  env.clock = &clock;
  // The temporary descriptor is written into the executable's own folder.
  env.temp_folder = Utf8Path(NativePath(paths.executable).parent_path());
  env.editor_version = editor_version;
  env.limits = settings.limits;
  env.transfer = transfer;
  TInetUpdater checker(env);
  checker.UpdateUrl = settings.descriptor_url;
  checker.TargetFile = paths.new_file;
  if (!checker.CheckAndDownload()) {
    fs::remove(NativePath(paths.new_file), ignored);
    // The mapping order matters: a cancel wins. A nonzero transfer result or a failed check is a
    // failure. Everything else, such as up to date, offer declined, or an empty target or file
    // address, counts as no update.
    if (checker.LastResult == kTransferCancelled) return UpdateOutcome::kCancelled;
    const bool failed =
        checker.LastResult != 0 || checker.LastCheck == TInetUpdater::CheckResult::kFailed;
    return failed ? UpdateOutcome::kFailed : UpdateOutcome::kNoUpdate;
  }

  std::string signature;
  std::optional<std::string> release;
  // Starts as "missing", so any failed signature download other than a cancel becomes that
  // rejection.
  SignatureCheck check = SignatureCheck::kSignatureMissing;
  TransferControl sig_transfer = transfer;
  // Supplies the clock so the speed floor also guards the signature download when the caller gave
  // none.
  if (!sig_transfer.clock) sig_transfer.clock = &clock;
  // The signature sits beside the release: ".../Zelvo-BIN" is verified with ".../Zelvo-BIN.sig",
  // bounded by max_signature_bytes.
  const int sig_result =
      DownloadToString(checker.DownloadedFrom() + ".sig", &signature,
                       settings.limits.max_signature_bytes, settings.limits, nullptr, sig_transfer);
  if (sig_result == kTransferCancelled) {
    fs::remove(NativePath(paths.new_file), ignored);
    return UpdateOutcome::kCancelled;
  }
  if (sig_result == 0) {
    // The download is read once; that one buffer is verified, its version read, and it alone
    // is written back as the file that is swapped in, so what runs next is what was checked.
    release =
        zelvo::io::ReadWholeFileText(paths.new_file, settings.limits.max_release_bytes, nullptr);
    check = release ? VerifyNewerRelease(*release, signature, settings.publisher_public_key,
                                         editor_version)
                    : SignatureCheck::kReleaseUnreadable;
  }
  if (check != SignatureCheck::kValid) {
    fs::remove(NativePath(paths.new_file), ignored);
    dialogs.MessageBox("Zelvo-BIN", RejectionMessage(check, english), platform::Icon::kWarning,
                       platform::Buttons::kOk);
    return UpdateOutcome::kRejected;
  }
  zelvo::io::IoError write_error;
  // Rewrites the .new file from the verified buffer, so any change to the file after the read is
  // overwritten before the swap.
  if (!zelvo::io::ReplaceFile(paths.new_file, *release, &write_error)) {
    fs::remove(NativePath(paths.new_file), ignored);
    if (swap_error) *swap_error = write_error.Text();
    return UpdateOutcome::kSwapFailed;
  }
  if (SwapExecutable(paths, swap_error)) return UpdateOutcome::kSwapped;
  fs::remove(NativePath(paths.new_file), ignored);
  return UpdateOutcome::kSwapFailed;
}

}  // namespace updater
