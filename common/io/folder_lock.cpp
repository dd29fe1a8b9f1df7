#include "common/io/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef ReplaceFile
#include <cwctype>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zelvo::io {

FolderLock::~FolderLock() { Unlock(); }

void FolderLock::Unlock() {
#ifdef _WIN32
  if (handle_) {
    if (held_) ReleaseMutex(static_cast<HANDLE>(handle_));
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
#else
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
#endif
  held_ = false;
}

bool FolderLock::Lock(const std::string& folder, const LockRetry& retry, IoError* error) {
  Unlock();
  const std::string shown = folder.empty() ? "." : folder;
  auto fail = [&](const std::string& reason, int code) {
    Unlock();
    if (error) *error = IoError{shown, reason, code};
    return false;
  };
#ifdef _WIN32
  // No lock on a folder handle here: a mutex of the session named after the folder's full path
  // (case folded, as the file system compares names) stands for it. An abandoned one (its holder
  // was killed) is ours.
  std::error_code ec;
  const std::filesystem::path full =
      std::filesystem::weakly_canonical(NativePath(shown), ec).make_preferred();
  if (ec) return fail(ec.message(), 0);
  std::wstring name = L"Local\\zelvo-folder-lock-";
  uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : full.wstring()) {
    hash = (hash ^ static_cast<uint64_t>(std::towlower(c))) * 1099511628211ull;
  }
  wchar_t hex[17];
  swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
  name += hex;
  handle_ = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!handle_) return fail(std::system_category().message(GetLastError()), 0);
  for (int attempt = 1;; ++attempt) {
    const DWORD waited = WaitForSingleObject(static_cast<HANDLE>(handle_), 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
    if (waited != WAIT_TIMEOUT) return fail(std::system_category().message(GetLastError()), 0);
#else
  fd_ = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return fail(std::strerror(errno), errno);
  for (int attempt = 1;; ++attempt) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(std::strerror(errno), errno);
#endif
    if (attempt >= retry.attempts) {
      return fail("another writer of this folder did not end in time; nothing written",
                  EWOULDBLOCK);
    }
    if (retry.pause) {
      retry.pause();
    } else {
      std::this_thread::sleep_for(kFolderLockPause);
    }
  }
  held_ = true;
  return true;
}

}  // namespace zelvo::io
