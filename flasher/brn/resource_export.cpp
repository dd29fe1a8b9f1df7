/*
 * Writes each resource of a BRN file into its own file below an export folder, and turns resource
 * ids into the names files.ini gives them. ExportResources locates the BRN layout, reads files.ini
 * once, then walks the entry table in order. NameFromIni names each entry: it picks the section by
 * id, refuses names that could leave the folder and converts them to UTF-8. Before a file is
 * created, its path is checked against linked or missing folders, the read-out's own files and the
 * names already written. The first entry that fails stops the export, and the files of earlier
 * entries stay.
 */
#include "flasher/brn/resource_export.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "common/paths/path_names.h"
#include "common/text/cp1251.h"
#include "flasher/brn/brn_layout.h"
#include "flasher/log_sink.h"

namespace ostrel {
namespace {

using zelvo::paths::FileNamePart;
using zelvo::paths::JoinPath;
using zelvo::paths::kPathSeparator;

// The id whose resource is named from [FW] and goes into the folder itself rather than A or B.
constexpr uint16_t kFwResourceId = 256;
// Ids below this one use [RawA File List] and sub-folder A; this one and above, apart from 256,
// use B.
constexpr uint16_t kFirstBId = 128;
// files.ini values are read into 260 characters; a longer name would be cut to another one.
constexpr size_t kNameCapacity = 260;
// One buffer of 1 MiB, allocated once per export and reused for the copy of every entry.
constexpr size_t kCopyBufferSize = size_t{1} << 20;

// A files.ini name may only lead to a file inside the export folder.
bool IsSafeRelativeName(std::string_view name) {
  // A leading separator makes the name absolute, "\\host\share" names included.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Splits on either separator and refuses a component that is exactly "..", so "..a.b" and "..."
  // pass. The <= also checks the part after the last separator; an empty name gives one empty
  // component and passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Example: id 0x1f with no files.ini entry keeps its key and returns "/A/Res_0x1f.res", with the
// native separator.
std::optional<std::string> NameFromIni(const std::optional<ini::IniDocument>& files_ini,
                                       uint16_t id) {
  const std::string key = ResourceKey(id);
  const char* section = id == kFwResourceId ? "FW"
                        : id < kFirstBId    ? "RawA File List"
                                            : "RawB File List";
  std::string name = key;
  if (files_ini) {
    if (auto value = files_ini->Get(section, key)) name = *value;
  }
  // The length is checked before the UTF-8 conversion, so it counts files.ini bytes: 260 or more
  // is refused.
  if (name.size() >= kNameCapacity || !IsSafeRelativeName(name)) return std::nullopt;
  // Either separator in files.ini; ours in the path.
  std::replace(name.begin(), name.end(), kPathSeparator == '/' ? '\\' : '/', kPathSeparator);
  // files.ini is Windows-1251; file names here are UTF-8 (wide names on Windows).
  name = text::Cp1251ToUtf8(name);
  std::string path(1, kPathSeparator);
  if (id != kFwResourceId) path.append(id < kFirstBId ? "A" : "B").push_back(kPathSeparator);
  return path + name;
}

// files.ini, or nullopt when there is none (its default names count) or it cannot be read
// (`error` then says why).
std::optional<ini::IniDocument> ReadFilesIni(const std::string& ini_path,
                                             std::string* error = nullptr) {
  // A missing file leaves `error` empty, and ExportResources goes on with default names. A file
  // that exists but cannot be read sets `error`, and the export stops.
  ini::SettingsFile file = ini::ReadSettingsFile(ini_path);
  if (error) *error = file.error;
  if (file.missing || !file.readable()) return std::nullopt;
  return std::move(file.doc);
}

// Every folder between `folder` and the file at `relative` (which starts with a separator) is a
// real folder, never a link that could lead out of it.
bool FoldersStayInside(const std::string& folder, const std::string& relative) {
  // Checks each folder prefix on disk but not the last component. Example: folder "/r" and
  // relative "/A/sub/x.bin" check "/r/A" and then "/r/A/sub".
  std::string path = folder;
  size_t start = 1;
  for (;;) {
    const size_t end = relative.find(kPathSeparator, start);
    if (end == std::string::npos) return true;
    // start - 1 takes the separator in front of the component along with it.
    path += relative.substr(start - 1, end - start + 1);
    // A missing folder fails here just as a link does.
    if (zelvo::io::KindOf(path) != zelvo::io::PathKind::kDirectory) return false;
    start = end + 1;
  }
}

// True when the paths match once "." and ".." are folded, or when both name one existing file.
// This catches another spelling of the BRN file or of files.ini.
bool SamePath(const std::string& a, const std::string& b) {
  return zelvo::io::NativePath(a).lexically_normal() ==
             zelvo::io::NativePath(b).lexically_normal() ||
         zelvo::io::SameFile(a, b);
}

}  // namespace

std::string ResourceKey(uint16_t id) {
  char key[32];
  // Lower-case hex without padding: 256 gives "Res_0x100.res".
  std::snprintf(key, sizeof(key), "Res_0x%x.res", static_cast<unsigned>(id));
  return key;
}

std::optional<std::string> ResourceFileName(const std::string& ini_path, uint16_t id) {
  // Reads files.ini again on every call. An unreadable file counts as a missing one and gives the
  // default name.
  return NameFromIni(ReadFilesIni(ini_path), id);
}

// Only the two codes of an export stopped at an entry have a box; 0, kExportBadBrn and
// kExportNoTableMarker give nullptr.
const char* ExportStopText(int result) {
  switch (result) {
    case kExportAddressError:
      return "Address error!";
    case kExportFileError:
      return "Export file error, break!";
    default:
      return nullptr;
  }
}

int ExportResources(const std::string& brn_path, const std::string& folder, LogSink& log,
                    const std::vector<std::string>& keep) {
  // Refused without a log line.
  if (brn_path.empty() || folder.empty()) return kExportBadBrn;
  std::string error;
  auto brn = FileSource::Open(brn_path, &error);
  if (!brn) {
    log.AddLog("  Cannot open " + FileNamePart(brn_path) + ": " + error);
    return kExportBadBrn;
  }
  auto layout = LocateBrn(*brn, kExportLeastImageSize, &error);
  if (!layout) {
    log.AddLog("  BRN file refused: " + error);
    return kExportBadBrn;
  }
  // Checked before anything is written, so a missing marker exports nothing.
  if (!HasTableEndMarker(*brn, *layout)) {
    log.AddLog("  BRN table has no end marker");
    return kExportNoTableMarker;
  }

  const std::string files_ini_path = JoinPath(folder, "files.ini");
  std::string files_ini_error;
  const auto files_ini = ReadFilesIni(files_ini_path, &files_ini_error);
  if (!files_ini_error.empty()) {
    // Its names are never replaced by the default ones unnoticed.
    log.AddLog("  files.ini cannot be used: " + files_ini_error);
    return kExportFileError;
  }
  // Files of the read-out that no resource may replace.
  std::vector<std::string> reserved = keep;
  // The BRN file and files.ini are added to the caller's `keep`.
  reserved.push_back(brn_path);
  reserved.push_back(files_ini_path);
  std::vector<std::string> written;
  // Resource bytes must end before the file's trailing end marker.
  const uint64_t data_end = layout->file_size - kFileEndMarker.size();
  std::vector<uint8_t> buffer(kCopyBufferSize);
  EntryReader entries(*brn, kBrnHeaderSize, layout->entry_count);
  // Entries must follow each other from the data offset with no gap or overlap; each accepted
  // entry moves this on by its size.
  uint64_t expected = layout->data_offset();
  while (auto entry = entries.Next()) {
    if (entry->offset != expected || expected + entry->size > data_end) {
      // Returns without a log line.
      return kExportAddressError;
    }
    auto name = NameFromIni(files_ini, entry->id);
    const std::string path = name ? folder + *name : std::string();
    std::string why;
    // The checks run in this order, and the first that fails gives the logged reason.
    if (!name) {
      why = "the files.ini name of " + ResourceKey(entry->id) + " leaves the folder";
    } else if (!FoldersStayInside(folder, *name)) {
      why = path + ": a folder on the way is missing or a link";
    } else if (std::any_of(reserved.begin(), reserved.end(),
                           [&](const std::string& r) { return SamePath(path, r); })) {
      why = path + ": would replace a file of the read-out";
    } else if (std::any_of(written.begin(), written.end(),
                           [&](const std::string& w) { return SamePath(path, w); })) {
      why = path + ": two resources have this name";
    }
    std::unique_ptr<FileSink> out;
    if (why.empty()) {
      std::string reason;
      out = FileSink::Create(path, &reason);
      if (!out) why = path + ": " + reason;
    }
    // A failed copy or close drops the sink. The reason is the sink's own error, or a BRN read
    // failure when the sink has none.
    if (out && !(CopyRange(*brn, entry->offset, entry->size, *out, buffer) && out->Close())) {
      why = out->error().empty() ? path + ": reading the BRN file failed" : out->error();
      out.reset();
    }
    if (!out) {
      log.AddLog("  " + why);
      return kExportFileError;
    }
    written.push_back(path);
    expected += entry->size;
  }
  // Tells a read error that ended Next() apart from the end of the table.
  if (entries.failed()) {
    log.AddLog("  Reading " + FileNamePart(brn_path) + " failed");
    return kExportBadBrn;
  }
  return 0;
}

ExportFiles ExportFileNames(const std::string& folder, const std::string& fw_file) {
  const std::string name = FileNamePart(fw_file);
  return ExportFiles{JoinPath(folder, name + ".raw"), JoinPath(folder, name + ".brn")};
}

bool EnsureSubFolder(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  // A link in the place of the sub-folder would lead the export out of the folder.
  if (zelvo::io::KindOf(path) == zelvo::io::PathKind::kDirectory) return true;
  std::error_code ec;
  // Errors are ignored and the second KindOf decides, so a file in the way or a missing parent
  // gives false.
  std::filesystem::create_directory(path, ec);
  return zelvo::io::KindOf(path) == zelvo::io::PathKind::kDirectory;
}

}  // namespace ostrel
