// The lock that writers of this program take on a folder while they read a file of it and
// replace it (Config.txt, the backup index): two writers take turns, so neither loses what the
// other wrote between its read and its rename. A killed holder's lock goes with its process.
// Readers are never stopped.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/io/checked_io.h"

namespace zelvo::io {

// How a writer waits for another: up to `attempts` tries, `pause` between two (a real pause of
// kFolderLockPause when not given), then it gives up with a reason.
inline constexpr std::chrono::milliseconds kFolderLockPause{50};
struct LockRetry {
  int attempts = 100;  // five seconds with the real pause
  std::function<void()> pause;
};

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of `folder`, waiting as `retry` says. False with the reason in `error`
  // (naming the folder) when the folder cannot be opened or another writer kept the lock.
  bool Lock(const std::string& folder, const LockRetry& retry, IoError* error);
  void Unlock();
  bool held() const { return held_; }

 private:
  bool held_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;  // a named mutex of the session, one per folder
#else
  int fd_ = -1;
#endif
};

}  // namespace zelvo::io
