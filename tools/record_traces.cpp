// Records the trace of every flow of tools/trace_flows.h against the simulated camera with the
// ostrel-cli of this build, into a folder (testing/traces in the repository): NAME.jsonl with
// the bytes the camera sent in NAME.jsonl.bulk (the bytes sent to it are named by SHA-256
// only; the replay makes them again from the same sample files), and index.jsonl with each
// flow's command and exit code. Times run on the virtual clock, so a second recording of the
// same flasher writes the same traces. Traces in the folder that no flow makes are removed.
//   record_traces OSTREL_CLI FOLDER
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/run_program.h"
#include "common/io/checked_io.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/trace_json.h"
#include "tools/trace_flows.h"

namespace {

namespace fs = std::filesystem;
using ostrel::trace::Json;

int Fail(const std::string& what) {
  std::fprintf(stderr, "record_traces: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_traces OSTREL_CLI FOLDER\n");
    return 2;
  }
  const std::string cli = fs::absolute(argv[1]).string();
  const fs::path out = fs::absolute(argv[2]);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return Fail(out.string() + ": " + ec.message());
  const fs::path work = fs::temp_directory_path() / ("record_traces." + std::to_string(::getpid()));
  std::string index;
  std::set<std::string> written;
  for (const trace_flows::Flow& flow : trace_flows::Flows()) {
    const fs::path dir = work / flow.name;
    std::string error;
    if (!trace_flows::WriteFlowFolder(dir.string(), &error)) return Fail(error);
    if (flow.needs_backup) {
      const auto made = cli_test::RunProgram(
          cli, {"--config", dir.string(), "--simulate", "backup", trace_flows::kBackupFolder},
          dir.string());
      if (made.code != 0) return Fail(flow.name + ": the backup before it failed: " + made.err);
    }
    std::vector<std::string> args = flow.args;
    if (!trace_flows::ExpandArgs(dir.string(), &args)) return Fail(flow.name + ": no backup");
    const std::string recorded = (dir / "trace.jsonl").string();
    std::vector<std::string> command = {"--config", dir.string(), "--simulate", "--record",
                                        recorded};
    if (!flow.fault.empty()) command.insert(command.end(), {"--fault", flow.fault});
    command.insert(command.end(), args.begin(), args.end());
    const auto ran = cli_test::RunProgram(cli, command, dir.string());
    if (ran.code < 0) return Fail(flow.name + ": ostrel-cli did not end normally");
    auto trace = ostrel::trace::ReadTrace(recorded, &error);
    if (!trace) return Fail(error);
    // The kept backup's name holds the time it was made; the trace names it by its role.
    if (flow.needs_backup) {
      if (Json* facts = trace->header.Find("work"); facts && facts->Find("files")) {
        facts->Find("files")->Set("operand", Json::String(trace_flows::kKeptBackup));
      }
    }
    const std::string name = flow.name + ".jsonl";
    if (!ostrel::trace::WriteTrace((out / name).string(), *trace, {.keep_sent_bytes = false},
                                   &error)) {
      return Fail(error);
    }
    written.insert(name);
    written.insert(name + ostrel::trace::kBulkSuffix);
    Json entry = Json::Object();
    entry.Set("name", Json::String(flow.name));
    Json list = Json::Array();
    for (const std::string& arg : flow.args) list.Push(Json::String(arg));
    entry.Set("args", std::move(list));
    entry.Set("needs_backup", Json::Bool(flow.needs_backup));
    entry.Set("fault", Json::String(flow.fault));
    entry.Set("exit_code", Json::Number(ran.code));
    index += entry.Dump() + "\n";
    std::printf("record_traces: %-24s exit %d, %llu bytes\n", name.c_str(), ran.code,
                static_cast<unsigned long long>(fs::file_size(out / name, ec)));
  }
  zelvo::io::IoError io_error;
  if (!zelvo::io::ReplaceFile((out / "index.jsonl").string(), index, &io_error)) {
    return Fail(io_error.Text());
  }
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    const std::string file = entry.path().filename().string();
    const bool ours = file.ends_with(".jsonl") || file.ends_with(ostrel::trace::kBulkSuffix);
    if (ours && file != "index.jsonl" && !written.count(file)) fs::remove(entry.path(), ec);
  }
  fs::remove_all(work, ec);
  return 0;
}
