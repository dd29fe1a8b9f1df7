// Where the command-line programs find their settings file when none is named: the folder the
// user stands in first (a demo or work folder), then the program's own folder, then, for an
// installed or read-only copy, the user's folder (common/paths decides, as for the windows).
#pragma once

#include <string>
#include <vector>

namespace cli {

struct SettingsLookup {
  std::string path;  // the file found, else where the shared choice puts it
  bool found = false;
  std::vector<std::string> tried;  // every place looked at, in order
  std::vector<std::string> where;  // what each is: "in the current folder", ...
  std::string error;               // the user's folder could not be prepared
};

// Looks for `relative` ("Isp.ini", "Config/Config.txt") in the current folder, then beside the
// program, then in the user's folder `user_folder_name` ("ostrel") when the program is
// installed or its folder read-only; that folder gets the installed default first. Only a
// regular file counts.
SettingsLookup FindSettingsFile(const std::string& relative, const std::string& user_folder_name);

// "in the current folder (A) nor beside the program (B)": the places tried, for messages.
std::string PlacesTried(const SettingsLookup& lookup);

}  // namespace cli
