// Export of a BRN file into one file per resource, named through files.ini in the export
// folder:
//   [FW]             Res_0x100.res=name   the resource with id 256, in the folder itself
//   [RawA File List] Res_0x1f.res=name    ids below 128, in the sub-folder A
//   [RawB File List] Res_0x80.res=name    every other id, in the sub-folder B
// A missing file, section or key names the file by its key. The folder also receives the raw
// dump and the BRN file of the read-out, named after the firmware file (FW.bin.raw, FW.bin.brn).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class LogSink;

// Results of an export that stopped at a faulty entry, after the entries before it were
// written: its offset is not where the one before ends or its bytes lie outside the file, or
// its file cannot be written. Nonzero, so the read-out reports "Export Resource Files Fail !!!"
// rather than success; ExportStopText() gives the box the window shows for each.
inline constexpr int kExportAddressError = 3;
inline constexpr int kExportFileError = 4;
// Result when the entry table lacks its end marker (nothing exported).
inline constexpr int kExportNoTableMarker = -1;
// Result for an empty path or a missing or malformed BRN file (nothing exported).
inline constexpr int kExportBadBrn = 2;

// Writes every resource of the BRN file at `brn_path` below `folder`, which must hold the
// sub-folders A and B (EnsureSubFolder). Returns 0, kExportBadBrn, kExportNoTableMarker or
// kExportAddressError or kExportFileError. An entry whose file cannot be written stops the
// export with kExportFileError after a log line saying why: its files.ini name would leave the
// folder (absolute, drive or ".." names), a folder on its way is a link, it would replace the
// BRN file, files.ini or a file of `keep` (the raw dump), or an earlier resource has that name.
// Every file is written new and renamed into place, never through a link. files.ini names are
// Windows-1251 and become UTF-8 file names.
int ExportResources(const std::string& brn_path, const std::string& folder, LogSink& log,
                    const std::vector<std::string>& keep = {});

// The text of the box for an export that stopped ("Address error!", "Export file error,
// break!"), or nullptr for any other result.
const char* ExportStopText(int result);

// The key of a resource in files.ini: "Res_0x%x.res".
std::string ResourceKey(uint16_t id);

// The path of a resource below the export folder, starting with the separator ("/A/name"),
// read from the files.ini at `ini_path`. nullopt when its files.ini name is unsafe (absolute,
// drive, ".." component) or longer than the 259 characters the name may have. Both '\' and '/'
// separate folders in a name.
std::optional<std::string> ResourceFileName(const std::string& ini_path, uint16_t id);

struct ExportFiles {
  std::string raw;  // folder/FW.bin.raw
  std::string brn;  // folder/FW.bin.brn
};
// The raw dump and BRN file of a read-out into `folder`, named after the firmware file.
ExportFiles ExportFileNames(const std::string& folder, const std::string& fw_file);

// Makes sure `folder`/`name` is a folder, creating it when missing; false when that fails or a
// link or file stands there.
bool EnsureSubFolder(const std::string& folder, const std::string& name);

}  // namespace ostrel
