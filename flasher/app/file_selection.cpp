/*
 * Fills a platform open-file request from the current path and copies the dialog's answer back,
 * cut to the caller's buffer size.
 */
#include "flasher/app/file_selection.h"

namespace ostrel {

bool BrowseForFile(platform::Dialogs& dialogs, std::string* path, int capacity,
                   const std::optional<FileFilter>& filter, const std::string& title) {
  if (!path || capacity <= 0) return false;
  platform::Dialogs::FileRequest request;
  request.title = title;
  request.filters.push_back(filter ? *filter : FileFilter{"All Files(*.*)", "*.*"});
  request.initial_file = *path;
  const size_t cut = path->find_last_of("\\/");
  // With no separator in the path, the initial folder stays empty.
  if (cut != std::string::npos) request.initial_dir = path->substr(0, cut + 1);
  const auto chosen = dialogs.OpenFile(request);
  // No answer leaves *path as it was. A pick keeps capacity - 1 characters, so a capacity of 6
  // keeps 5.
  if (!chosen) return false;
  *path = chosen->substr(0, static_cast<size_t>(capacity) - 1);
  return true;
}

}  // namespace ostrel
