// make_fuzz_seeds DIR: writes a seed corpus per fuzzer (DIR/<fuzzer>/) and the dictionaries
// (DIR/<fuzzer>.dict), all made here from our own generators and tables: the sample image, the
// raw dump builder, the settings tables, and runs of the flasher against the simulated camera
// recorded as scripts. No firmware from a camera goes in.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera_sim/simulated_camera.h"
#include "camera_sim/simulator_transport.h"
#include "editor/config_txt/config_txt.h"
#include "editor/functions/camera_functions.h"
#include "editor/functions/signature_table.h"
#include "editor/search/find_in_file.h"
#include "flasher/brn/brn_convert.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/procedures_run.h"
#include "fuzz/scripted_transport.h"
#include "testing/raw_dump_builder.h"
#include "testing/virtual_timers.h"
#include "tools/sample_firmware.h"

namespace {

namespace fs = std::filesystem;
namespace bf = ostrel::brn_fixture;
using fuzz::InputWriter;
using signatures::SignatureId;

// Holds one fuzzer's seed folder, root/<fuzzer>, and writes each added seed as its own file named
// by a running count: seed_000, seed_001 and so on. Names restart at seed_000 for each new Corpus,
// so files from an earlier run are overwritten in order, and any numbered past this run's count
// stay.
class Corpus {
 public:
  // This overload throws std::filesystem::filesystem_error if the folder cannot be made, so a
  // failure stops the whole program.
  Corpus(const fs::path& root, const std::string& fuzzer) : dir_(root / fuzzer) {
    fs::create_directories(dir_);
  }
  void Add(const std::string& bytes) {
    char name[32];
    // %03d pads to three digits; past seed_999 the name simply grows longer, which the 32-byte
    // buffer still holds.
    std::snprintf(name, sizeof name, "seed_%03d", count_++);
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes the bytes the InputWriter has gathered so far.
  void Add(const InputWriter& writer) { Add(writer.bytes()); }

 private:
  fs::path dir_;
  int count_ = 0;
};

// Turns bytes into one dictionary word in double quotes. Printable ASCII stays as it is, except
// the quote and backslash; every other byte becomes \xNN in upper-case hex. For example, a, a
// quote and a newline give "a\x22\x0A".
std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    // Eight bytes fit the four characters of \xNN and the terminating zero.
    char hex[8];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// Writes root/<fuzzer>.dict beside the corpus folder, one quoted word per line.
void WriteDictionary(const fs::path& root, const std::string& fuzzer,
                     const std::vector<std::string>& words) {
  std::ofstream out(root / (fuzzer + ".dict"), std::ios::binary);
  for (const auto& w : words) out << Quoted(w) << "\n";
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// One word per signature table entry, made of the signature's bytes rather than its hex text. It
// serves as the dictionary for the three fuzzers that read the sample image.
std::vector<std::string> SignatureWords() {
  std::vector<std::string> words;
  for (const auto& s : signatures::SignatureTable()) words.push_back(Bytes(SignatureBytes(s.id)));
  return words;
}

// Raw dumps of several shapes.
std::vector<std::string> RawDumps() {
  // Four dumps: an image with no sections, one with both section lists emptied, the SmallDump as
  // built, and that dump with an extra section2 entry numbered 256, the same number passed to
  // ConvertRawToBrn. Each image uses a different pattern seed (5 to 8), so the images differ.
  bf::RawDumpParts no_sections;
  no_sections.image = bf::PatternBytes(300, 5);
  no_sections.with_sections = false;
  bf::RawDumpParts empty = bf::SmallDump();
  empty.image = bf::PatternBytes(200, 6);
  empty.section1.clear();
  empty.section2.clear();
  bf::RawDumpParts small = bf::SmallDump();
  small.image = bf::PatternBytes(600, 7);
  // Copied after small's image is set, so this dump shares that 600-byte image.
  bf::RawDumpParts fw_entry = small;
  fw_entry.section2.push_back({256, bf::PatternBytes(20, 8)});
  return {bf::BuildRawDump(small), bf::BuildRawDump(no_sections), bf::BuildRawDump(empty),
          bf::BuildRawDump(fw_entry)};
}

// Makes three seeds for each raw dump: the dump itself behind mode bytes 0 and 2, and its BRN
// conversion behind mode 1, each followed by U16 256. Four dumps give 12 seeds.
void BrnSeeds(const fs::path& root) {
  Corpus corpus(root, "brn_convert");
  for (const auto& raw : RawDumps()) {
    std::string brn;
    ostrel::ConvertRawToBrn(raw, 256, &brn);
    for (uint8_t mode : std::initializer_list<uint8_t>{0, 2})
      corpus.Add(InputWriter().U8(mode).U16(256).Rest(raw));
    corpus.Add(InputWriter().U8(1).U16(256).Rest(brn));
  }
  WriteDictionary(root, "brn_convert", {"CORVANE Q960", "\x24\x6D", "\x7F\x7E"});
}

// Pairs each dump's BRN with five INI texts, each written as a Part ahead of the BRN: an empty
// text, ordinary names, names using .. or an absolute path, a drive-letter name, and LF-only lines
// with an empty value. That makes 4 × 5 = 20 seeds.
void ExportSeeds(const fs::path& root) {
  Corpus corpus(root, "resource_export");
  const std::vector<std::string> inis = {
      "",
      "[FW]\r\nRes_0x100.res=main.bin\r\n[RawA File List]\r\nRes_0x1.res=one.res\r\n"
      "Res_0x1f.res=thirty-one.res\r\n[RawB File List]\r\nRes_0x80.res=b128.res\r\n",
      "[RawA File List]\r\nRes_0x1.res=..\\..\\escape.res\r\n[RawB File List]\r\n"
      "Res_0x80.res=/tmp/absolute.res\r\n",
      "[RawA File List]\r\nRes_0x1.res=C:\\drive.res\r\n[FW]\r\nRes_0x100.res=FW.bin.brn\r\n",
      "[RawA File List]\nRes_0x1.res=sub/deeper.res\n[RawB File List]\nRes_0x80.res=\n",
  };
  for (const auto& raw : RawDumps()) {
    std::string brn;
    ostrel::ConvertRawToBrn(raw, 256, &brn);
    for (const auto& ini : inis) corpus.Add(InputWriter().Part(ini).Rest(brn));
  }
  WriteDictionary(root, "resource_export",
                  {"CORVANE Q960", "[FW]", "[RawA File List]", "[RawB File List]", "Res_0x",
                   ".res=", "..", "\\", "/", "C:", "\x24\x6D", "\x7F\x7E"});
}

// A slice of the sample image from `from`, `length` bytes long.
std::string Slice(const std::string& image, int64_t from, size_t length) {
  // Clamping keeps substr from throwing, so a window near either end just comes out shorter. With
  // a 1000-byte image, from -100 becomes 0 and yields bytes 0 to 399, while from 1200 becomes 1000
  // and yields an empty string.
  from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(image.size()));
  return image.substr(static_cast<size_t>(from), length);
}

// Each signature gets a 400-byte window starting 100 bytes before its offset, so the signature
// sits inside it with context on both sides.
void ImageSeeds(const fs::path& root) {
  const sample::SampleFirmware sample = sample::MakeSampleFirmware();
  const auto& layout = sample.layout;

  Corpus search(root, "find_in_file");
  Corpus functions(root, "camera_functions");
  for (const auto& s : signatures::SignatureTable()) {
    const int64_t at = layout.Offset(s.id);
    const std::string window = Slice(sample.bytes, at - 100, 400);
    // Hex mode takes the table's hex text as its pattern; both text modes take the signature's raw
    // bytes.
    for (uint8_t mode : {kSearchHex, kSearchText, kSearchTextNoCase}) {
      const std::string pattern =
          mode == kSearchHex ? std::string(s.hex) : Bytes(SignatureBytes(s.id));
      search.Add(InputWriter()
                     .U8(mode)
                     .U16(0)
                     .U8(0)
                     .U8(mode == kSearchHex ? 0 : 30)
                     .Part(pattern)
                     .Rest(window));
    }
    // The data repeated across a chunk border, searched from behind the first copy.
    search.Add(
        InputWriter().U8(kSearchHex).U16(500).U8(0).U8(40).Part(std::string(s.hex)).Rest(window));
    // When the signature lies at least 100 bytes into the image, 100 plus its length is the window
    // offset just past it. For example, an 8-byte signature at 5000 gives a window from 4900, and
    // the value is 108.
    functions.Add(InputWriter()
                      .U32(100 + static_cast<uint32_t>(SignatureLength(s.id)))
                      .U8(0x12)
                      .U8(0x34)
                      .U8(0x56)
                      .U8(0x78)
                      .Rest(window));
  }
  // A lower-case pattern against upper-case text that starts two bytes into the data.
  search.Add(InputWriter()
                 .U8(kSearchTextNoCase)
                 .U16(0)
                 .U8(0)
                 .U8(3)
                 .Part("corvane q960")
                 .Rest("xxCORVANE Q960 ..."));
  WriteDictionary(root, "find_in_file", SignatureWords());
  // Every signature of the window's reads in one small image.
  std::string all;
  // Joins an 80-byte slice taken at each signature's offset; slices near the image's end come out
  // shorter.
  for (const auto& s : signatures::SignatureTable())
    all += Slice(sample.bytes, layout.Offset(s.id), 80);
  functions.Add(InputWriter().U32(7).U8(0).U8(0).U8(0).U8(0).Rest(all));
  WriteDictionary(root, "camera_functions", SignatureWords());

  Corpus block(root, "settings_block");
  const int64_t marker = layout.Offset(SignatureId::kSettingsBlock);
  const std::string window = Slice(sample.bytes, marker - 50, 200);
  // The block's offset inside the window, which starts 50 bytes before the marker. For example, a
  // marker at 8000 and block_position 8020 give a window from 7950 and a position of 70.
  const uint32_t position = static_cast<uint32_t>(layout.block_position - (marker - 50));
  // 0, 3 and 53 cells, where 53 matches the U16 written before them. In the 3-cell seed, the third
  // cell is "zz" in place of ByteText(14).
  for (int cells : {0, 3, 53}) {
    InputWriter w;
    // Field order: U32 position, U16 0, U16 53, U32 0x1234, U8 cell count, then one Part per cell,
    // then the window.
    w.U32(position).U16(0).U16(53).U32(0x1234).U8(static_cast<uint8_t>(cells));
    for (int i = 0; i < cells; ++i)
      w.Part(i == 2 && cells == 3 ? "zz" : camera_functions::ByteText(static_cast<uint8_t>(i * 7)));
    block.Add(w.Rest(window));
  }
  // Position 190 falls 10 bytes before the end of the 200-byte window, with a single
  // three-character cell.
  block.Add(InputWriter().U32(190).U16(5).U16(53).U32(0xFFFFFFFF).U8(1).Part("1FF").Rest(window));
  // Found by the fuzzer, kept as it read it: block position 10 in the 3-byte image "abc",
  // scratch offset 5, count 53, no cells. Nothing lies there to copy.
  block.Add(
      std::string("\x0a\x00\x00\x00\x05\x00\x35\x00\x00\x00\x00\x00\x00"
                  "abc",
                  16));
  WriteDictionary(root, "settings_block", SignatureWords());
}

// Seeds four text fuzzers from hand-written INI texts and from the settings table.
void TextSeeds(const fs::path& root) {
  const std::string isp_ini =
      "[DevNo]\r\nChipID=10\r\n[Q960]\r\nAutoPowerDownQ960=1\r\nParamAddressQ960=4096\r\n"
      "CoreAddressQ960=131072\r\nDramAddressQ960=4194304\r\nRomAddressQ960=65536\r\n"
      "SectorAddressQ960=64\r\nParamFile=param.bin\r\nIspFile=C:\\Isp\\core.bin\r\n"
      "FwFile=/opt/fw/FW.bin\r\nIspTimeoutSec=30\r\nFwFileID=256\r\n[BadPixel]\r\nLinkFlag=1\r\n"
      "BadpixelFile=bad.txt\r\n[MaskFlag]\r\nMaskRom=1\r\nMaskNand=0\r\nNormalRom=1\r\n"
      "NormalNand=0\r\n[Usb]\r\nMaxReadLength=1048576\r\n";
  std::string config = "[Config]\r\n";
  // Each setting's start value, passed through ValueText, under [Config] with CRLF line ends.
  for (const auto& s : config_txt::Settings()) {
    config += std::string(s.key) + "=" + config_txt::ValueText(std::to_string(s.start)) + "\r\n";
  }
  // The Descriptor value holds bytes above 0x7F and ends in a space.
  const std::string descriptor =
      "[Zelvo-BIN]\r\nVersion=5.5.3.0\r\nFile=https://example.org/Zelvo-BIN.exe\r\n"
      "Descriptor=\xC8\xE7\xEC\xE5\xED\xE5\xED\xE8\xFF \r\n";

  Corpus ini(root, "ini");
  // Four documents: the ISP ini, the config, the descriptor, and a small one mixing LF and CRLF,
  // with a line that has no '=' and a section left empty at the end. Each is followed by the same
  // three groups of one U8 and three Parts; the second group names a section "missing" and ends
  // with an empty Part.
  for (const std::string& doc : {isp_ini, config, descriptor, std::string("a=b\nc\r\n[x]\n")}) {
    ini.Add(InputWriter()
                .Part(doc)
                .U8(1)
                .Part("Q960")
                .Part("FwFile")
                .Part(" new.bin ")
                .U8(0)
                .Part("missing")
                .Part("key")
                .Part("")
                .U8(1)
                .Part("New")
                .Part("k")
                .Part("v"));
  }
  WriteDictionary(root, "ini", {"[", "]", "=", "\r\n", "\n", "[Q960]", "[Config]", "[FW]"});

  Corpus isp(root, "isp_ini");
  // Relative, drive, absolute, nested-backslash, leading-backslash and empty values, each followed
  // by U16 260.
  for (const char* value : {"param.bin", "C:\\Isp\\core.bin", "/opt/fw/FW.bin",
                            "dir\\sub\\name.bin", "\\lead.bin", ""}) {
    isp.Add(InputWriter().Part(value).U16(260).Rest(isp_ini));
  }
  std::string long_path = "FwFile=" + std::string(300, 'x') + "\r\n";
  // Both the 300-character Part and the 300-character FwFile value are longer than the 100 written
  // after them.
  isp.Add(InputWriter().Part(std::string(300, 'y')).U16(100).Rest("[Q960]\r\n" + long_path));
  WriteDictionary(root, "isp_ini",
                  {"[DevNo]", "[Q960]", "[BadPixel]", "[MaskFlag]", "[Usb]",
                   "ChipID=", "ParamFile=", "IspFile=", "FwFile=", "FwFileID=", "IspTimeoutSec=",
                   "BadpixelFile=", "MaxReadLength=", "C:", "\\", "/", "\r\n"});

  Corpus cfg(root, "config_txt");
  cfg.Add(InputWriter().Part("+12").U32(5).U8(0).Rest(config));
  // The text is "-2147483648", the smallest 32-bit int. substr(10) drops exactly "[Config]\r\n",
  // so this text has no section line.
  cfg.Add(InputWriter().Part("-2147483648").U32(0xFFFFFFFF).U8(20).Rest(config.substr(10)));
  std::string lf = config;
  // Removing every CR leaves the same settings with LF-only line ends; "2147483648" is one past
  // the largest 32-bit int.
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  cfg.Add(InputWriter().Part("2147483648").U32(2024).U8(44).Rest(lf));
  // Fixed tokens plus every setting key from the table.
  std::vector<std::string> words = {"[Config]", " ;", "EXIT=1;", "\r\n", "\r", "\n", "+", "-"};
  for (const auto& s : config_txt::Settings()) words.emplace_back(s.key);
  WriteDictionary(root, "config_txt", words);

  Corpus update(root, "update_descriptor");
  // Two seeds that differ only in the version compared: one below the descriptor's Version and one
  // equal to it.
  update.Add(InputWriter().Part("").Part("5.5.2.0").Rest(descriptor));
  update.Add(InputWriter().Part("").Part("5.5.3.0").Rest(descriptor));
  // Adds an [Other] section whose Version value is padded by a tab and a space, using LF line
  // ends.
  update.Add(InputWriter().Part("Other").Part("1").Rest(descriptor + "[Other]\nVersion=\t2 \n"));
  WriteDictionary(root, "update_descriptor",
                  {"[Zelvo-BIN]", "Version=", "File=", "Descriptor=", "\r\n"});
}

// Wraps the simulator's transport and writes each answer in the scripted camera's layout, so a
// recorded run replays in the fuzzer as the same conversation.
class RecordingTransport : public ostrel::UsbTransport {
 public:
  // Holds both by reference, so the inner transport and the script must outlive the recorder and
  // every Pipe it opens.
  RecordingTransport(ostrel::UsbTransport& inner, InputWriter& script)
      : inner_(inner), script_(script) {}

  // Records one byte: 0 when a camera is found, kNoCamera otherwise.
  std::optional<std::string> FindCamera() override {
    auto found = inner_.FindCamera();
    script_.U8(found ? 0 : fuzz::ScriptedTransport::kNoCamera);
    return found;
  }
  std::unique_ptr<ostrel::CameraPipe> OpenPipe(const std::string& device_path,
                                               ostrel::PipeName pipe) override {
    auto inner = inner_.OpenPipe(device_path, pipe);
    // A failed open writes nothing to the script.
    if (!inner) return nullptr;
    return std::make_unique<Pipe>(std::move(inner), script_);
  }
  // Arrival subscriptions pass straight through and are not recorded.
  std::unique_ptr<ostrel::ArrivalSubscription> WatchArrivals(std::function<void()> f) override {
    return inner_.WatchArrivals(std::move(f));
  }

 private:
  class Pipe : public ostrel::CameraPipe {
   public:
    Pipe(std::unique_ptr<ostrel::CameraPipe> inner, InputWriter& script)
        : inner_(std::move(inner)), script_(script) {}
    // Records one byte: the status in bits 5 to 7 and, for IN transfers or failed ones, the count
    // moved, capped at 0x1F, in the low five bits. An IN transfer then adds that many data bytes.
    // For example, an OUT transfer that failed after moving 3 bytes records 0xA3.
    ostrel::TransferResult Control(ostrel::TransferDirection direction, uint8_t request,
                                   uint16_t value, uint16_t index,
                                   std::span<uint8_t> data) override {
      const auto result = inner_->Control(direction, request, value, index, data);
      const bool in = direction == ostrel::TransferDirection::kCameraToHost;
      const size_t moved = std::min<size_t>(result.moved, 0x1F);
      script_.U8(static_cast<uint8_t>(Status(result) | ((in || !result.ok()) ? moved : 0)));
      if (in) script_.Rest(std::string(data.begin(), data.begin() + moved));
      return result;
    }
    // A bulk write records only its status byte or bytes, never the data written.
    ostrel::TransferResult Write(std::span<const uint8_t> data) override {
      const auto result = inner_->Write(data);
      Bulk(result, data.size());
      return result;
    }
    // After the status, records at most kScriptedBulkBytes of the data read.
    ostrel::TransferResult Read(std::span<uint8_t> data) override {
      const auto result = inner_->Read(data);
      Bulk(result, data.size());
      const size_t scripted = std::min(result.moved, fuzz::kScriptedBulkBytes);
      script_.Rest(std::string(data.begin(), data.begin() + scripted));
      return result;
    }

   private:
    // Maps status to the top three bits: ok 0, failed 0xA0, timeout 0xC0, gone 0xE0. Any value
    // outside the switch records the same code as failed.
    static uint8_t Status(const ostrel::TransferResult& r) {
      switch (r.status) {
        case ostrel::TransferStatus::kOk:
          return 0;
        case ostrel::TransferStatus::kFailed:
          return 5 << 5;
        case ostrel::TransferStatus::kTimeout:
          return 6 << 5;
        case ostrel::TransferStatus::kGone:
          return 7 << 5;
      }
      return 5 << 5;
    }
    // A transfer that moved the full size records only its status byte. A short one sets bit 0x10
    // and appends the moved count as U16. For example, an ok Read of 512 that moves 100 records
    // 0x10 followed by 100.
    void Bulk(const ostrel::TransferResult& r, size_t size) {
      if (r.moved == size) {
        script_.U8(Status(r));
      } else {
        script_.U8(static_cast<uint8_t>(Status(r) | 0x10)).U16(static_cast<uint16_t>(r.moved));
      }
    }
    std::unique_ptr<ostrel::CameraPipe> inner_;
    InputWriter& script_;
  };

  ostrel::UsbTransport& inner_;
  InputWriter& script_;
};

// Six plans, each run with the camera not ready and then ready, make 12 recorded scripts, each
// starting with its U16 plan.
void ProcedureSeeds(const fs::path& root) {
  Corpus corpus(root, "procedures");
  using namespace fuzz;
  const uint16_t plans[] = {
      kStepParamFile,
      kStepBurnStart | kStepCommitBurn | kPlanAutoPowerDown,
      kStepBurnStart | kStepCommitBurn | kStepReadVerify,
      kStepReadStart | kStepResourceFiles,
      kStepSingleFileBurn,
      kStepVersions | kStepPowerDown,
  };
  // The process id keeps concurrent runs apart. The folder is cleared before each run and removed
  // at the end.
  const fs::path work =
      fs::temp_directory_path() / ("make_fuzz_seeds_" + std::to_string(::getpid()));
  for (uint16_t plan : plans) {
    for (bool ready : {false, true}) {
      fs::remove_all(work);
      // A new clock, simulator and camera for each run, so no state carries over from one script
      // to the next. isp_state is 3 when ready and 0 otherwise.
      testing_support::VirtualTimerClock clock;
      ostrel::SimulatorTransport simulator(clock);
      ostrel::CameraConfig config;
      config.isp_state = ready ? 3 : 0;
      bf::RawDumpParts parts = bf::SmallDump();
      parts.image = bf::PatternBytes(500, 9);
      const std::string raw = bf::BuildRawDump(parts);
      config.resource_image.assign(raw.begin(), raw.end());
      simulator.AddCamera(config);
      InputWriter script;
      script.U16(plan);
      RecordingTransport recorder(simulator, script);
      // Each time RunProcedures calls this, it moves virtual time forward by 10 seconds and lets
      // the simulator act.
      RunProcedures(recorder, clock, plan, work, [&] {
        clock.AdvanceAndRun(std::chrono::seconds(10));
        simulator.Service();
      });
      corpus.Add(script);
    }
  }
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on bad usage and 1 when the root cannot be made. Past that point, a filesystem
  // failure throws instead.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code error;
  fs::create_directories(root, error);
  if (error) {
    std::fprintf(stderr, "make_fuzz_seeds: cannot create %s: %s\n", root.string().c_str(),
                 error.message().c_str());
    return 1;
  }
  // Each generator writes only its own fuzzer folders and dictionaries, so their order does not
  // matter.
  BrnSeeds(root);
  ExportSeeds(root);
  ImageSeeds(root);
  TextSeeds(root);
  ProcedureSeeds(root);
  return 0;
}
