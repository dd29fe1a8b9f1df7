// Config.txt from a hostile memory card: every setting reads back as a clean value that the tab
// can show, the section-line repair keeps the file's lines and is stable, the number reader takes
// exactly the decimal numbers of 32 bits, and written values read back as written.
#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <vector>

#include "editor/config_txt/config_txt.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace ct = config_txt;

namespace {

void CheckParseDecimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool shape = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  int64_t value = 0;
  bool fits = false;
  if (shape && digits.size() <= 12) {
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (text.front() == '-') value = -value;
    fits = value >= INT32_MIN && value <= INT32_MAX;
  }
  const auto parsed = ct::ParseDecimal(text);
  FUZZ_CHECK(parsed.has_value() == (shape && fits));
  if (parsed) FUZZ_CHECK(*parsed == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The settings live in "Config" below the current folder: an empty one of our own.
  const auto work = fuzz::FreshDir("work");
  fuzz::ScopedWorkingDir in_work(work);
  std::string error;
  FUZZ_CHECK(ct::EnsureFolder(&error));
  const auto config = work / ct::kFolder;
  fuzz::InputReader in(data, size);
  const std::string number_text = in.Part();
  CheckParseDecimal(number_text);
  const auto number = static_cast<int32_t>(in.U32());
  const uint8_t first_written = in.U8();
  const std::string file = in.Rest();
  const auto path = config / ct::kTxtFile;
  fuzz::WriteFile(path, file);

  const auto& settings = ct::Settings();
  const auto values = ct::LoadValues(path.string(), &error);
  FUZZ_CHECK(values.has_value());
  for (const auto& setting : settings) {
    const std::string value = values->Cleaned(setting.key);
    FUZZ_CHECK(value.find_first_of(" ;") == std::string::npos);
    const ct::Loaded loaded = ct::Interpret(setting, value);
    if (loaded.state != ct::Loaded::State::kNumber) continue;
    if (setting.kind == ct::Kind::kSpin) {
      FUZZ_CHECK(loaded.number >= setting.min && loaded.number <= setting.max);
    } else {
      FUZZ_CHECK(loaded.number >= 0 && static_cast<size_t>(loaded.number) < setting.items.size());
    }
  }
  FUZZ_CHECK(fuzz::ReadFile(path) == file);  // reading never writes

  // The section line: put first when missing, the lines kept, a second repair changes nothing.
  const std::string repaired = ct::WithSectionLine(file);
  FUZZ_CHECK(ct::HasSectionLine(repaired));
  FUZZ_CHECK(ct::WithSectionLine(repaired) == repaired);
  FUZZ_CHECK(repaired.empty() || repaired.substr(repaired.size() - 2) == "\r\n");

  // Values written by the tab read back as the numbers written, in one rewrite; a save with no
  // entries only makes sure of the section line.
  FUZZ_CHECK(ct::SaveEntries(path.string(), {}, &error));
  FUZZ_CHECK(fuzz::ReadFile(path) == repaired);
  const size_t first = first_written % settings.size();
  const std::span<const ct::Setting> written(settings.data() + first,
                                             std::min<size_t>(4, settings.size() - first));
  const std::vector<std::string> numbers(written.size(), std::to_string(number));
  FUZZ_CHECK(ct::SaveEntries(path.string(), ct::SettingEntries(written, numbers, true), &error));
  const auto again = ct::LoadValues(path.string(), &error);
  FUZZ_CHECK(again.has_value());
  for (const auto& setting : written) FUZZ_CHECK(again->Cleaned(setting.key) == numbers.front());
  FUZZ_CHECK(again->Cleaned(ct::kExitKey) == "1");
  return 0;
}
