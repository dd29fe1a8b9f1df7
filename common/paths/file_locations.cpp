/*
 * Decides which folder a program's writable files live in and seeds that folder with the packaged
 * defaults. ReadFacts gathers the executable folder, current folder, user configuration home,
 * writability and defaults folder from the system. Choose turns those facts and a Program into a
 * Choice, touching the disk only to look for the marker file. PrepareUserFolder then makes the
 * user folder and copies in the missing defaults, and Describe renders the choice for display.
 * Text crosses between std::string (UTF-8) and std::filesystem::path only through Utf8 and PathOf,
 * so non-ASCII names survive on Windows.
 */
#include "common/paths/file_locations.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/io/checked_io.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// <windows.h> names its ReplaceFileA/W by this macro; ours is io::ReplaceFile.
#undef ReplaceFile
#else
#include <unistd.h>
#endif

namespace zelvo::locations {
namespace fs = std::filesystem;

namespace {

// Packaged defaults are a few kilobytes; anything far larger is not ours.
constexpr uint64_t kMaxDefaultSize = 1 << 20;

// u8string gives char8_t text, which is copied byte for byte into std::string, so no code-page
// conversion takes place.
std::string Utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Strips every trailing '/' or '\' but keeps a lone separator, so "/" stays a root; e.g.
// "/srv/conf//" becomes "/srv/conf".
std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// An empty folder or marker never matches, and only a regular file counts: a folder with the
// marker's name does not.
bool Holds(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty()) return false;
  return io::KindOf(Utf8(PathOf(folder) / PathOf(name))) == io::PathKind::kRegular;
}

std::string Env(const char* name) {
#ifdef _WIN32
  // getenv gives the ANSI code page: a user name outside it would be lost.
  const wchar_t* value = _wgetenv(fs::path(name).c_str());
  return value ? Utf8(fs::path(value)) : std::string();
#else
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
#endif
}

std::string ExecutableFolder() {
#ifdef _WIN32
  // 32768 wide characters covers the longest extended-length path. A return equal to the buffer
  // size means the name was cut, so it falls back to "." just as failure does.
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return ".";
  return Utf8(fs::path(std::wstring(buffer, n)).parent_path());
#else
  std::error_code ec;
  // On Linux /proc/self/exe links to the running binary; any error gives ".".
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : Utf8(exe.parent_path());
#endif
}

std::string UserConfigHome() {
#ifdef _WIN32
  const std::string appdata = Env("APPDATA");
  return appdata;
#else
  // As the XDG base directories have it: a relative XDG_CONFIG_HOME is ignored.
  const std::string xdg = Env("XDG_CONFIG_HOME");
  // An absolute XDG_CONFIG_HOME wins, trimmed of trailing separators. Otherwise an absolute HOME
  // gives HOME/.config, and anything else gives empty, meaning there is no user folder.
  if (!xdg.empty() && xdg.front() == '/') return WithoutTrailingSeparator(xdg);
  const std::string home = Env("HOME");
  if (!home.empty() && home.front() == '/') return Utf8(PathOf(home) / ".config");
  return {};
#endif
}

}  // namespace

std::string InstalledDefaults(const std::string& program_folder) {
  if (program_folder.empty()) return {};
  // Expects a folder without a trailing separator, as ExecutableFolder gives it; e.g. /usr/bin
  // leads to /usr/share/zelvo-tools.
  const fs::path defaults = PathOf(program_folder).parent_path() / PathOf(kDefaultsSubfolder);
  if (io::KindOf(Utf8(defaults)) != io::PathKind::kDirectory) return {};
  return Utf8(defaults.lexically_normal());
}

bool IsWritableFolder(const std::string& folder) {
  if (io::KindOf(folder) != io::PathKind::kDirectory) return false;
#ifdef _WIN32
  // Mode 2 asks for write access; there is no search bit to check here.
  return _waccess(PathOf(folder).c_str(), 2) == 0;
#else
  // Creating an entry in a directory needs both write and search permission on it.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

Facts ReadFacts() {
  Facts facts;
  facts.program_folder = ExecutableFolder();
  std::error_code ec;
  // If current_path fails, current_folder stays empty, and Holds then never finds the marker
  // there.
  const fs::path current = fs::current_path(ec);
  if (!ec) facts.current_folder = Utf8(current);
  facts.config_home = UserConfigHome();
  facts.program_folder_writable = IsWritableFolder(facts.program_folder);
  facts.defaults_folder = InstalledDefaults(facts.program_folder);
  return facts;
}

Choice Choose(const Program& program, const Facts& facts) {
  // Trailing separators are stripped so that the returned folder has none, e.g. "prog/" gives
  // "prog".
  const std::string program_folder = WithoutTrailingSeparator(facts.program_folder);
  const std::string current_folder = WithoutTrailingSeparator(facts.current_folder);
  Choice choice;
  choice.defaults = facts.defaults_folder;
  // take fills in the choice and returns a copy of it, so each branch below ends in one statement.
  auto take = [&choice](Place place, const std::string& folder) {
    choice.place = place;
    choice.folder = folder;
    return choice;
  };
  if (program.current == CurrentFolder::kFirst && Holds(current_folder, program.marker)) {
    return take(Place::kCurrentFolder, current_folder);
  }
  if (Holds(program_folder, program.marker)) return take(Place::kProgramFolder, program_folder);
  if (program.current == CurrentFolder::kAfterProgram && Holds(current_folder, program.marker)) {
    return take(Place::kCurrentFolder, current_folder);
  }
  // An installed copy goes to the user folder even where it could write its own folder, e.g. when
  // run as root.
  const bool installed = !facts.defaults_folder.empty();
  if (!installed && facts.program_folder_writable) {
    return take(Place::kProgramFolder, program_folder);
  }
  if (!facts.config_home.empty() && !program.user_folder_name.empty()) {
    return take(Place::kUserFolder,
                Utf8(PathOf(facts.config_home) / PathOf(program.user_folder_name)));
  }
  // With no config home or user folder name, the program folder is used even when it is read-only.
  return take(Place::kProgramFolder, program_folder);
}

bool PrepareUserFolder(const Choice& choice, const std::vector<std::string>& relative_files,
                       std::string* error) {
  // The program and current folders are used as they are: nothing is created or copied.
  if (choice.place != Place::kUserFolder) return true;
  auto fail = [error](const std::string& path, const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return false;
  };
  std::error_code ec;
  // create_directories succeeds when the folder already exists; a file in its way sets ec.
  fs::create_directories(PathOf(choice.folder), ec);
  if (ec) return fail(choice.folder, ec.message());
  // Without installed defaults, the empty folder is all that is prepared.
  if (choice.defaults.empty()) return true;
  for (const std::string& relative : relative_files) {
    const fs::path source = PathOf(choice.defaults) / PathOf(relative);
    const fs::path target = PathOf(choice.folder) / PathOf(relative);
    // Anything already at the target is kept, and only a missing name is filled.
    if (io::KindOf(Utf8(target)) != io::PathKind::kMissing) continue;
    io::IoError read_error;
    // Read with a cap of kMaxDefaultSize, 1 MiB.
    const auto bytes = io::ReadWholeFileText(Utf8(source), kMaxDefaultSize, &read_error);
    if (!bytes) {
      // A default that is not packaged is skipped. Any other read failure, such as a folder in its
      // place, ends the loop and names the path.
      if (read_error.NotFound()) continue;
      return fail(read_error.path, read_error.reason);
    }
    // Nested names such as Config/Config.txt get their subfolder only after the read succeeds.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(Utf8(target.parent_path()), ec.message());
    io::IoError write_error;
    // The first failed write ends preparation; files copied before it stay in place.
    if (!io::ReplaceFile(Utf8(target), *bytes, &write_error)) {
      return fail(write_error.path, write_error.reason);
    }
  }
  return true;
}

std::string Describe(const Choice& choice, bool russian) {
  std::string why;
  switch (choice.place) {
    case Place::kProgramFolder:
      why = russian ? "рядом с программой" : "beside the program";
      break;
    case Place::kCurrentFolder:
      why = russian ? "в текущей папке" : "the current folder";
      break;
    case Place::kUserFolder:
      // With defaults, the user folder was chosen because the copy is installed; without them,
      // only a program folder that cannot be written leads here.
      if (!choice.defaults.empty()) {
        why = russian ? "у пользователя: программа установлена"
                      : "per user: the program is installed";
      } else {
        why = russian ? "у пользователя: папка программы только для чтения"
                      : "per user: the program's folder is read-only";
      }
      break;
  }
  // e.g. "Files: /home/u/.config/ostrel (per user: the program is installed)".
  return (russian ? "Файлы: " : "Files: ") + choice.folder + " (" + why + ")";
}

}  // namespace zelvo::locations
