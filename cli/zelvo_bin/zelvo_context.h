// What every command of zelvo-bin-cli shares: the output form and language chosen on the command
// line, the exit codes, how results and errors are told, and the few helpers several commands
// use. main builds the context once; each command lives in a file of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/json_writer.h"
#include "editor/functions/signature_table.h"

namespace zelvo_cli {

inline constexpr char kProgram[] = "zelvo-bin-cli";

// Exit codes; a run over several files ends with the highest one met.
enum Exit : int {
  kExitOk = 0,
  kExitNotFound = 1,  // pattern, signature or marker absent; a value outside its range
  kExitUsage = 2,     // bad command line
  kExitFailed = 3,    // a file could not be read or written, or ended too early
};

// Built once from the options every command takes.
struct Context {
  bool json = false;     // --json
  bool russian = false;  // --lang ru
};

// A command: its name, its help, and its work on the operands after its name (the options it
// takes are declared in main's option table).
struct Command {
  std::string_view name;
  std::string_view help;
  int (*run)(const Context& context, const cli::Parsed& parsed);
};

extern const Command kInfoCommand;
extern const Command kFindCommand;
extern const Command kGetCommand;
extern const Command kSetCommand;
extern const Command kBlockCommand;
extern const Command kConfigCommand;

int Worse(int a, int b);
void PrintError(const std::string& file, const std::string& reason);
// One JSON object on its line of standard output.
void Emit(const cli::JsonWriter& w);
// Tells a command-line error and gives its exit code.
int Usage(const std::string& reason);

// True when UTF-8 `text` holds a Cyrillic letter (U+0400 to U+04FF).
bool HasCyrillic(std::string_view text);
// English output: the editor's tables write a few Latin-looking letters in Cyrillic
// ("2592х1944", "(СA)"); they become their Latin twins.
std::string Latin(std::string text);
std::string Hex8(int64_t value);
std::string BytesText(const uint8_t* bytes, size_t n);
// Decimal, or hex with 0x, from 0 to `max`.
std::optional<int64_t> ParseNumber(std::string_view text, int64_t max);
// Why `file` cannot be read as an image ("" when it can): missing, or not a regular file, or
// the system's reason. Reads open read-only, so a write-protected image reads as any other.
std::string ImageProblem(const std::string& file);
// Lookup on the image itself; a file error lands in `error`.
signatures::Lookup FileLookup(const std::string& file, std::string* error);

}  // namespace zelvo_cli
