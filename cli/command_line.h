// Options and operands of the command-line programs: "--name", "--name VALUE" or
// "--name=VALUE" anywhere among the operands; "--" ends the options.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionForm {
  const char* name;  // without the dashes
  bool takes_value;
};

struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // a flag maps to ""

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Value(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
  }
};

// The program's arguments after its name, UTF-8 as every path in our code. On Windows they are
// read as the system's wide-character command line (argv holds the ANSI code page, which loses
// names outside it), and the console is told that output is UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// False with the reason in `error` for an unknown option or a missing value.
bool Parse(const std::vector<std::string>& args, std::span<const OptionForm> forms, Parsed* out,
           std::string* error);

// Whether `name` is one of the blank-separated words of `names`: which commands an option of a
// table belongs to. An empty list names every command.
bool NamesCommand(std::string_view names, std::string_view name);

}  // namespace cli
