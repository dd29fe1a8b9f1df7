#include "editor/functions/image_edit.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/io/checked_io.h"

namespace image_edit {

namespace {

namespace fs = std::filesystem;

constexpr size_t kCopyBlock = 1 << 20;

}  // namespace

bool MayWrite(const std::string& path, std::string* reason) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(std::u8string(path.begin(), path.end())), ec);
  std::string why;
  constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (ec) {
    why = ec.message();
  } else if ((st.permissions() & kWrite) == fs::perms::none) {
    why = "the file is read-only (" + std::string(std::strerror(EACCES)) + ")";
#ifndef _WIN32
  } else if (::access(path.c_str(), W_OK) != 0) {
    const int code = errno;
    why = code == EACCES ? "the file is read-only (" + std::string(std::strerror(code)) + ")"
                         : std::string(std::strerror(code));
#endif
  }
  if (why.empty()) return true;
  if (reason) *reason = why;
  return false;
}

std::string BackupPath(const std::string& image) { return image + ".bak"; }

std::optional<std::string> FreeBackupPath(const std::string& image) {
  constexpr int kMostBackups = 999;
  for (int n = 1; n <= kMostBackups; ++n) {
    const std::string name = n == 1 ? BackupPath(image) : image + "." + std::to_string(n) + ".bak";
    // A link, a folder or anything else of that name counts as taken.
    if (zelvo::io::KindOf(name) == zelvo::io::PathKind::kMissing) return name;
  }
  return std::nullopt;
}

ImageEdit::~ImageEdit() { Close(); }

bool ImageEdit::Fail(const std::string& text) {
  error_ = text;
  return false;
}

void ImageEdit::Close() {
  file_.Close();  // releases the lock as well
  changes_.clear();
}

bool ImageEdit::Open(const std::string& path) {
  Close();
  path_ = path;
  error_.clear();
  backup_written_ = false;
  const std::string cannot = "Cannot change file \"" + path + "\": ";
  // The image is named by the user: a link to it is changed where it points, but never when
  // that lies outside the link's folder.
  zelvo::io::IoError link_error;
  if (!zelvo::io::ReplaceTarget(path, kImageLinks, &link_error)) {
    return Fail(cannot + link_error.reason);
  }
  // A writer that replaced the image between our open and our lock leaves us a stale file:
  // open the new one again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!file_.Open(path)) return Fail(cannot + file_.error().reason);
    std::string reason;
    if (!MayWrite(path, &reason)) {
      Close();
      return Fail(cannot + reason);
    }
    if (!file_.TryLock()) {
      const std::string why = file_.error().reason;
      Close();
      return Fail(cannot + "it is in use by another program (" + why + ")");
    }
    if (!file_.IsFileAt(path)) {
      Close();
      continue;
    }
    return true;
  }
  return Fail(cannot + "it is being replaced by another program");
}

std::optional<uint8_t> ImageEdit::ReadByte(int64_t pos) {
  if (!file_.is_open()) {
    Fail("File \"" + path_ + "\" is not open");
    return std::nullopt;
  }
  if (pos < 0 || static_cast<uint64_t>(pos) >= file_.size()) {
    Fail("File \"" + path_ + "\" ends before byte " + std::to_string(pos));
    return std::nullopt;
  }
  uint8_t b = 0;
  const auto got = file_.ReadAt(&b, 1, static_cast<uint64_t>(pos));
  if (!got || *got != 1) {
    Fail("Cannot read file \"" + path_ + "\": " + (got ? "it shrank" : file_.error().reason));
    return std::nullopt;
  }
  return b;
}

bool ImageEdit::Set(int64_t pos, uint8_t value) {
  if (pos < 0 || static_cast<uint64_t>(pos) >= file_.size()) {
    return Fail("File \"" + path_ + "\" ends before byte " + std::to_string(pos));
  }
  changes_[pos] = value;
  return true;
}

bool ImageEdit::CopyTo(zelvo::io::AtomicWriter& writer, bool with_changes) {
  auto buffer = std::make_unique<uint8_t[]>(kCopyBlock);
  uint64_t done = 0;
  auto change = changes_.begin();
  const uint64_t size = file_.size();
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, size - done));
    const auto got = file_.ReadAt(buffer.get(), want, done);
    if (!got) return Fail("Cannot read file \"" + path_ + "\": " + file_.error().reason);
    if (*got != want) {
      // Someone outside this program cut the image: never write a short copy.
      return Fail("Cannot read file \"" + path_ + "\": it shrank while it was copied");
    }
    if (with_changes) {
      for (; change != changes_.end() && static_cast<uint64_t>(change->first) < done + want;
           ++change) {
        buffer[static_cast<size_t>(static_cast<uint64_t>(change->first) - done)] = change->second;
      }
    }
    if (!writer.Write(buffer.get(), want)) return Fail(writer.error().Text());
    done += want;
    if (on_copy_progress) on_copy_progress(done);
  }
  return true;
}

bool ImageEdit::WriteBackup(const std::string& backup) {
  if (!file_.is_open()) return Fail("File \"" + path_ + "\" is not open");
  zelvo::io::AtomicWriter writer;
  if (!writer.Open(backup, zelvo::io::Symlinks::kRefuse)) {
    return Fail("Cannot keep the backup: " + writer.error().Text());
  }
  if (!CopyTo(writer, /*with_changes=*/false)) {
    writer.Abort();
    error_ = "Cannot keep the backup: " + error_;
    return false;
  }
  if (!writer.Commit()) return Fail("Cannot keep the backup: " + writer.error().Text());
  return true;
}

bool ImageEdit::Commit() {
  if (!file_.is_open()) return Fail("File \"" + path_ + "\" is not open");
  // A link to the image stays a link and its target changes.
  zelvo::io::AtomicWriter writer;
  if (!writer.Open(path_, kImageLinks)) {
    return Fail("Cannot write file \"" + path_ + "\": " + writer.error().reason);
  }
  if (!CopyTo(writer, /*with_changes=*/true)) {
    writer.Abort();
    return false;
  }
#ifdef _WIN32
  // Windows renames nothing over a file that is open: the image is let go once its copy is
  // complete, right before the new image replaces it.
  Close();
#endif
  if (!writer.Commit()) {
    return Fail("Cannot write file \"" + path_ + "\": " + writer.error().reason);
  }
  Close();
  return true;
}

bool ImageEdit::CommitWithBackup(const std::string& backup) {
  backup_written_ = false;
  if (!backup.empty()) {
    // Without its backup the change is not made: the image stays as it was.
    if (!WriteBackup(backup)) return false;
    backup_written_ = true;
  }
  return Commit();
}

}  // namespace image_edit
