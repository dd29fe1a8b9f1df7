// ostrel-cli backups: the kept backups of a folder, and whether each still matches.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/json_writer.h"
#include "cli/ostrel/ostrel_context.h"
#include "common/io/checked_io.h"
#include "flasher/backup/backup_store.h"
#include "flasher/usb/isp_results.h"

namespace ostrel_cli {
namespace {

namespace fs = std::filesystem;
using zelvo::io::NativePath;
using namespace ostrel;

int ListBackups(const Run& run, const std::string& folder) {
  std::error_code ec;
  // The error_code overloads keep a permission or I/O failure from throwing; such a failure reads
  // as "not a folder" when the path exists, and as "no such folder" when it does not.
  if (!fs::is_directory(NativePath(folder), ec)) {
    PrintError(folder, fs::exists(NativePath(folder), ec) ? "not a folder" : "no such folder");
    return ExitFor(kIspFileError);
  }
  BackupStore store(folder);
  std::string index_error;
  const std::vector<BackupRecord> records = store.List(&index_error);
  // An unreadable index makes the result false from the start, so "ok" is false even when the
  // record list is empty.
  bool all_match = index_error.empty();
  for (const auto& r : records) all_match = all_match && r.hash_matches;
  // The index error is checked before any mismatch. For example, a readable index with three
  // records, one of them changed, gives 1; an unreadable index gives the file-error code whatever
  // the records say.
  const int exit_code = !index_error.empty() ? ExitFor(kIspFileError) : all_match ? 0 : 1;
  if (!index_error.empty()) {
    PrintError(std::string(kBackupIndexName),
               "cannot be read (" + index_error + "); no backup counts as recorded");
  }
  if (run.json) {
    cli::JsonWriter w;
    w.BeginObject()
        .Member("command", run.command)
        .Member("ok", all_match)
        .Member("exit_code", exit_code)
        .Member("folder", folder)
        .Member("index_error", index_error)
        .Member("folder_size", static_cast<int64_t>(store.FolderSize()))
        .Key("backups")
        .BeginArray();
    for (const auto& r : records) {
      // A record without a size gets -1 in "size", so every entry has the same members.
      w.BeginObject()
          .Member("file", store.PathOf(r.file))
          .Member("created", r.created)
          .Member("source", r.source)
          .Member("size", r.size ? static_cast<int64_t>(*r.size) : int64_t{-1})
          .Member("sha256", r.sha256)
          .Member("hash_matches", r.hash_matches)
          .EndObject();
    }
    w.EndArray().EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("Backups in %s (%llu bytes in the folder):\n", folder.c_str(),
                static_cast<unsigned long long>(store.FolderSize()));
    if (records.empty()) std::printf("  none\n");
    for (const auto& r : records) {
      // The order of the checks decides the state. A missing file shows "missing" even without a
      // hash, and "bad record" covers an absent or zero size before the hash is consulted.
      const char* state = !r.present                ? "missing"
                          : r.sha256.empty()        ? "not recorded"
                          : !r.size || *r.size == 0 ? "bad record"
                          : r.hash_matches          ? "matches"
                                                    : "CHANGED";
      // %.16s prints only the first 16 characters of the hash; an empty date or hash prints as
      // "-".
      std::printf("  %-20s %10s  %.16s  %-12s %s\n", r.created.empty() ? "-" : r.created.c_str(),
                  r.size ? std::to_string(*r.size).c_str() : "-",
                  r.sha256.empty() ? "-" : r.sha256.c_str(), state, r.file.c_str());
    }
  }
  return exit_code;
}

// The folder is the one BackupSettingsOf gives for this context.
int Backups(Context& context) { return ListBackups(context.run, BackupSettingsOf(context).folder); }

// A FOLDER named needs no backup folder from Isp.ini.
bool TakesNoSetting(const cli::Parsed& p) { return !p.positional.empty(); }

}  // namespace

// Takes no required operand and one optional FOLDER; with TakesNoSetting, naming a folder excuses
// the backup folder of Isp.ini.
const Command kBackupsCommand = {
    "backups",
    "Usage: ostrel-cli backups [FOLDER]\n"
    "Lists the backups of FOLDER (else the backup folder of Isp.ini): date, size, SHA-256,\n"
    "whether the file still matches both, and the folder's size. Exits 1 when one does not\n"
    "match, 3 when the folder or its backups.ini cannot be read.\n",
    /*operands=*/0,
    /*optional_operands=*/1,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/TakesNoSetting,
    Backups,
};

}  // namespace ostrel_cli
