// Where a program keeps the files it writes (Isp.ini, Config/Config.txt, the language tables
// while they are switched). A copy that runs from a folder it may write, or whose folder holds
// its files, works there, as it always has. An installed copy (its folder lies beside the
// packaged defaults, share/zelvo-tools) or one whose folder is read-only keeps them per user:
// $XDG_CONFIG_HOME/NAME, or ~/.config/NAME (%APPDATA%\NAME on Windows). No Qt, so both
// programs and both command-line tools decide alike.
#pragma once

#include <string>
#include <vector>

namespace zelvo::locations {

// The folder the packaged defaults are installed to, relative to the prefix.
inline constexpr char kDefaultsSubfolder[] = "share/zelvo-tools";

// What the choice depends on; `ReadFacts` reads them from the system, tests set them.
struct Facts {
  std::string program_folder;  // folder of the running executable
  std::string current_folder;  // the process's current directory
  std::string config_home;     // the user's configuration folder; empty when there is none
  bool program_folder_writable = false;
  std::string defaults_folder;  // the installed defaults; empty for a build tree or portable copy
};
Facts ReadFacts();

// Where the current folder stands in the lookup.
enum class CurrentFolder {
  kIgnored,       // the editor: its files are always beside it or per user
  kAfterProgram,  // the flasher: a program folder holding the marker still wins
  kFirst,         // command-line tools: a file in the folder the user works in comes first
};

struct Program {
  std::string user_folder_name;  // folder under the user's configuration folder: "ostrel"
  std::string marker;            // a file that makes a folder this program's: "Isp.ini"; or empty
  CurrentFolder current = CurrentFolder::kIgnored;
};

enum class Place { kProgramFolder, kCurrentFolder, kUserFolder };

struct Choice {
  Place place = Place::kProgramFolder;
  std::string folder;    // where the program's files live, without a trailing separator
  std::string defaults;  // the installed defaults folder, empty when there are none
};

// In order: a folder holding the marker (current folder first when `kFirst`, after the
// program's with `kAfterProgram`); the program folder when the program is not installed and
// may write there; the user's folder; and without a user folder, the program folder (writes
// there then fail with their reasons).
Choice Choose(const Program& program, const Facts& facts);

// <program_folder>/../share/zelvo-tools when that is a folder, else empty.
std::string InstalledDefaults(const std::string& program_folder);
// True when this process may create files in `folder`.
bool IsWritableFolder(const std::string& folder);

// Makes `choice.folder` when it is the user's folder and copies each file named relative to
// the defaults folder (such as "Config/Config.txt") there when it is missing, through a checked
// atomic write. An existing file, link or folder of that name is left alone, and a default
// that is not installed is skipped. False with "PATH: REASON" in `error` on the first failure.
bool PrepareUserFolder(const Choice& choice, const std::vector<std::string>& relative_files,
                       std::string* error);

// One line for --help and the About box, "Files: FOLDER (why)", in English or Russian (UTF-8).
std::string Describe(const Choice& choice, bool russian = false);

}  // namespace zelvo::locations
