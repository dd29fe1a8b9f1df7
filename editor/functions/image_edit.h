// One change to a firmware image, whole or not at all: the image is locked against the other
// writers of this program, its bytes are read from the locked file, the changed bytes are
// collected in memory, and Commit writes a copy with the changes beside the image (streamed, so
// images of any size take constant memory), flushes it and renames it over the image, keeping
// its permissions. A kill at any moment leaves the old image or the new one, never a mix.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/io/checked_io.h"

namespace image_edit {

// True when the file at `path` may be changed: the system grants write access and some write
// permission bit is set (a file marked read-only stays read-only even for an administrator,
// since a rename over it would not ask the file). Otherwise false with the reason.
bool MayWrite(const std::string& path, std::string* reason);

class ImageEdit {
 public:
  ImageEdit() = default;
  ~ImageEdit();
  ImageEdit(const ImageEdit&) = delete;
  ImageEdit& operator=(const ImageEdit&) = delete;

  // Opens `path` for a change: a regular file that may be written, not held by another writer.
  // False with error() naming the file and the reason (missing, read-only, in use, not a
  // regular file).
  bool Open(const std::string& path);
  bool is_open() const { return file_.is_open(); }
  uint64_t size() const { return file_.size(); }
  const std::string& path() const { return path_; }

  // The byte at `pos` as the image holds it now (changes not applied); nullopt past the end
  // or after a read error (error() says which).
  std::optional<uint8_t> ReadByte(int64_t pos);

  // Notes a new value for the byte at `pos`; false (nothing noted) past the end of the image,
  // so a change never grows the image.
  bool Set(int64_t pos, uint8_t value);
  size_t changes() const { return changes_.size(); }

  // Writes the image as it is now (before the changes) to `backup`, all or nothing; an earlier
  // backup stays until the new one is complete. A backup never goes through a symbolic link.
  bool WriteBackup(const std::string& backup);

  // Writes the changed image and renames it over the image. False with error() set, the image
  // then unchanged. The lock is held until the new image is in place.
  bool Commit();
  // The change as every writer of images makes it: with a `backup` path, the image as it was is
  // kept there first (WriteBackup) and a backup that fails stops the change with the image
  // untouched; then Commit. backup_written() says whether the backup was kept.
  bool CommitWithBackup(const std::string& backup);
  bool backup_written() const { return backup_written_; }
  // Releases the lock without writing.
  void Close();

  const std::string& error() const { return error_; }

  // Called with the number of bytes copied so far while a copy is written (tests stop a
  // writer there).
  std::function<void(uint64_t copied)> on_copy_progress;

 private:
  bool Fail(const std::string& text);
  bool CopyTo(zelvo::io::AtomicWriter& writer, bool with_changes);

  // A link to the image is followed only within its folder.
  static constexpr zelvo::io::Symlinks kImageLinks = zelvo::io::Symlinks::kWithinFolder;

  zelvo::io::InputFile file_;  // read-only, holding the lock
  std::string path_;
  std::string error_;
  std::map<int64_t, uint8_t> changes_;
  bool backup_written_ = false;
};

// The name `set --backup` and the window give the backup of `image`: the image's name + ".bak".
std::string BackupPath(const std::string& image);
// The first name beside `image` that nothing holds yet: BackupPath(image), else the image's
// name + ".2.bak", ".3.bak" ..., so an earlier backup is never written over. nullopt when all
// of them are taken.
std::optional<std::string> FreeBackupPath(const std::string& image);

}  // namespace image_edit
