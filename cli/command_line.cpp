/*
 * Turns the program's arguments into UTF-8 strings and splits them into operands and options,
 * checking each option against a table of accepted forms. Utf8Arguments gives the list that Parse
 * reads. NamesCommand tests separately whether an option's command list covers a command.
 */
#include "cli/command_line.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <shellapi.h> needs <windows.h> first.
#include <shellapi.h>
#endif

namespace cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  // Element 0 of the wide list is the program name, so the loop starts at 1 to match argv + 1. If
  // CommandLineToArgvW returns null, the ANSI argv below is used instead.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
      // With length -1, the count includes the terminating zero. If n is 0, the buffer of 1 keeps
      // the resize below from going under zero.
      const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(n > 0 ? static_cast<size_t>(n) : 1, '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
      arg.resize(arg.size() - 1);  // the terminating zero
      args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
  }
#endif
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool Parse(const std::vector<std::string>& args, std::span<const OptionForm> forms, Parsed* out,
           std::string* error) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-x", "-" and the empty string are operands, and after "--" every argument is one.
    if (options_done || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      out->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    const size_t eq = name.find('=');
    const bool inline_value = eq != std::string::npos;
    if (inline_value) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionForm* known = nullptr;
    // The loop runs to the end without breaking, so if the table repeats a name, its last form
    // decides.
    for (const OptionForm& s : forms) {
      if (name == s.name) known = &s;
    }
    if (!known) {
      *error = "unknown option --" + name;
      return false;
    }
    if (known->takes_value && !inline_value) {
      if (i + 1 >= args.size()) {
        *error = "--" + name + " needs a value";
        return false;
      }
      // The next argument is taken as it stands: "--out --x" gives out the value "--x".
      value = args[++i];
    } else if (!known->takes_value && inline_value) {
      *error = "--" + name + " takes no value";
      return false;
    }
    // A repeated option overwrites its earlier value, so the last one wins.
    out->options[name] = value;
  }
  return true;
}

bool NamesCommand(std::string_view names, std::string_view name) {
  if (names.empty()) return true;
  for (std::string_view rest = names; !rest.empty();) {
    const size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == name) return true;
    // For "burn read", the words "burn" and then "read" are tried before rest becomes empty. Two
    // blanks in a row give an empty word, which matches an empty name.
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return false;
}

}  // namespace cli
