/*
 * Finds a settings file by letting the shared location rules choose a folder, preparing the user's
 * folder when that is the choice, and recording each place looked at together with a label. The
 * found flag checks only the chosen path, which must be a regular file. `PlacesTried` turns the
 * recorded places into one phrase for messages.
 */
#include "cli/settings_lookup.h"

#include <filesystem>

#include "common/io/checked_io.h"
#include "common/paths/file_locations.h"

namespace cli {

namespace fs = std::filesystem;
namespace loc = zelvo::locations;

SettingsLookup FindSettingsFile(const std::string& relative, const std::string& user_folder_name) {
  const loc::Facts facts = loc::ReadFacts();
  const loc::Choice choice =
      loc::Choose({user_folder_name, relative, loc::CurrentFolder::kFirst}, facts);
  SettingsLookup lookup;
  // When the user's folder cannot be prepared, the lookup returns with only `error` set: the path
  // is empty, the tried list is empty and found is false.
  if (!loc::PrepareUserFolder(choice, {relative}, &lookup.error)) return lookup;
  auto in = [&relative](const std::string& folder) {
    return zelvo::io::Utf8Path(
        (zelvo::io::NativePath(folder) / zelvo::io::NativePath(relative)).lexically_normal());
  };
  auto tried = [&lookup](const char* where, const std::string& path) {
    lookup.where.push_back(where);
    lookup.tried.push_back(path);
  };
  if (!facts.current_folder.empty()) tried("in the current folder", in(facts.current_folder));
  std::error_code ec;
  // The program's folder is listed unless it is the current folder. A failed `equivalent` check
  // sets ec and returns false, so that folder is then listed too.
  if (facts.current_folder.empty() ||
      !fs::equivalent(zelvo::io::NativePath(facts.current_folder),
                      zelvo::io::NativePath(facts.program_folder), ec)) {
    tried("beside the program", in(facts.program_folder));
  }
  lookup.path = in(choice.folder);
  if (choice.place == loc::Place::kUserFolder) tried("in the user's folder", lookup.path);
  lookup.found = zelvo::io::KindOf(lookup.path) == zelvo::io::PathKind::kRegular;
  return lookup;
}

std::string PlacesTried(const SettingsLookup& lookup) {
  std::string out;
  for (size_t i = 0; i < lookup.tried.size(); ++i) {
    // With three places this gives "A, B nor C", with two "A nor B", and with one just "A".
    if (i) out += i + 1 == lookup.tried.size() ? " nor " : ", ";
    out += lookup.where[i] + " (" + lookup.tried[i] + ")";
  }
  return out;
}

}  // namespace cli
