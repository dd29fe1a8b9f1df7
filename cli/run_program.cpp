/*
 * Runs a built program as a child process in a given folder, with its arguments passed one by one
 * and no shell, and returns its exit code with its captured output. Standard output and standard
 * error go to the files `.stdout` and `.stderr` inside that folder. On Windows, `Run` joins the
 * arguments into one quoted command line and hands the child two inheritable file handles.
 * Elsewhere it forks, redirects the two streams and calls `execv`. `RunProgram` then reads both
 * files back, drops CR before LF on Windows, and deletes them.
 */
#include "cli/run_program.h"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace cli_test {

namespace {

// Going through `std::u8string` makes the bytes read as UTF-8 rather than in the narrow native
// encoding, so non-ASCII names keep their characters.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Reads the whole file in binary mode. A file that cannot be opened inserts nothing, so the result
// is an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back (CommandLineToArgvW):
// quoted when it holds blanks or quotes, backslashes doubled only before a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  // A non-empty argument with no blank or quote passes unchanged. An empty one still gets quoted
  // as "" so that it survives as an argument of its own.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote. For example, a\"b becomes a\\\"b: one backslash
    // doubled plus one that escapes the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The programs' paths are built in by the cross build as the build machine's paths; wine shows
// that machine's root as drive Z:.
std::filesystem::path ProgramPath(const std::string& program) {
  // For example, /opt/x/tool becomes Z:/opt/x/tool, while relative paths and drive paths are left
  // as they are.
  if (!program.empty() && program.front() == '/') return PathOf("Z:" + program);
  return PathOf(program);
}

HANDLE InheritableFile(const std::string& path) {
  // The third field, TRUE, marks the handle inheritable. It reaches the child only because
  // `CreateProcessW` below is called with bInheritHandles TRUE. CREATE_ALWAYS truncates an
  // existing capture file.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(PathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
        const std::string& out_path, const std::string& err_path) {
  const std::filesystem::path exe = ProgramPath(program);
  // The program's own path is argv[0] of the command line, even though it is also passed as the
  // application name.
  std::wstring command_line = QuoteArgument(exe.wstring());
  for (const std::string& a : args) command_line += L" " + QuoteArgument(PathOf(a).wstring());
  HANDLE out = InheritableFile(out_path);
  HANDLE err = InheritableFile(err_path);
  int code = -1;
  // If either capture file cannot be created, no process is started and the result stays -1.
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer because `CreateProcessW` may modify it in
    // place. The child starts in `dir`.
    if (CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       PathOf(dir).c_str(), &startup, &process)) {
      DWORD exit_code = 0;
      if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
          GetExitCodeProcess(process.hProcess, &exit_code)) {
        code = static_cast<int>(exit_code);
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  // Each handle is closed once the child has finished. The child held its own inherited copies.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  return code;
}
#else
int Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
        const std::string& out_path, const std::string& err_path) {
  const pid_t pid = fork();
  if (pid == 0) {
    // A failed `chdir` or `open` exits with 126, while a failed `execv` exits with 127. Both reach
    // the caller as the program's exit code.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    // `execv` does not search PATH, so `program` must be a path. It also serves as argv[0].
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork, a failed wait or a child ended by a signal all give -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return -1;
}
#endif

}  // namespace

Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir) {
  // The capture files live in the run folder, so that folder must be writable.
  const std::string out_path = dir + "/.stdout";
  const std::string err_path = dir + "/.stderr";
  Ran ran;
  ran.code = Run(program, args, dir, out_path, err_path);
  ran.out = Slurp(out_path);
  ran.err = Slurp(err_path);
#ifdef _WIN32
  // The console's text mode ends lines with CR LF there; the tests read lines.
  for (std::string* text : {&ran.out, &ran.err}) {
    std::string lines;
    for (size_t i = 0; i < text->size(); ++i) {
      // Only a CR directly before an LF is dropped. For example, "a\r\nb\r" becomes "a\nb\r".
      if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      lines.push_back((*text)[i]);
    }
    *text = std::move(lines);
  }
#endif
  // The error_code overloads keep a missing capture file from throwing.
  std::error_code ec;
  std::filesystem::remove(out_path, ec);
  std::filesystem::remove(err_path, ec);
  return ran;
}

}  // namespace cli_test
