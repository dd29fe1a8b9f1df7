/*
 * Holds the table of the Config.txt settings and their group boxes, and reads and rewrites the
 * file. To read, LoadValues takes the bytes and Parse splits them into lines, finds the section
 * and maps each lower-cased key to its first value; Cleaned and then Interpret turn that value
 * into a state for each setting. To save, SettingEntries builds the entries with ValueText, and
 * SaveEntries locks the folder, reads the file as it is at that moment, rewrites it with
 * WithEntries and replaces it. Parse and WithSectionLine treat a file that has no "[Config]" line
 * in the same way, so a read sees the section a save would write.
 */
#include "editor/config_txt/config_txt.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "common/io/folder_lock.h"
#include "editor/functions/image_edit.h"

namespace config_txt {
namespace {

// Index 0 is the "off" item and 1..30 follow, so an item's index equals its minutes: 31 items in
// all.
std::vector<std::string> SleepTimeItems() {
  std::vector<std::string> items{"0=Выкл"};
  for (int minutes = 1; minutes <= 30; ++minutes) items.push_back(std::to_string(minutes));
  return items;
}

}  // namespace

// The order is binding: Groups() refers to these indexes, the first kClockSettings entries are the
// clock, and reads and saves follow it. The table is built once, on the first call.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = {
      // clang-format off
      {"SET rtcYear", "rtcYearEdit", Kind::kSpin, 1, 99, {}, 11, "Год (1-99)"},
      {"SET rtcMonth", "rtcMonthEdit", Kind::kSpin, 1, 12, {}, 8, "Месяц (1-12)"},
      {"SET rtcDay", "rtcDayEdit", Kind::kSpin, 1, 31, {}, 9, "Дата (1-31)"},
      {"SET rtcHour", "rtcHourEdit", Kind::kSpin, 0, 23, {}, 12, "Часы (0-23)"},
      {"SET rtcMinute", "rtcMinuteEdit", Kind::kSpin, 0, 59, {}, 0, "Минуты (0-59)"},
      {"SET SleepTime", "SleepTimeComboBox", Kind::kSelector, 0, 0,
       SleepTimeItems(), 1, "Время сна"},
      {"SET VideoSize", "VideoSizeComboBox", Kind::kSelector, 0, 0,
       {"0=1280х720", "1=720х480", "2=640х480", "3=320х240", "4=320х240"}, 2, "Разрешение видео"},
      {"SET StampMode", "StampModeComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Дата", "2=Дата и Время"}, 2, "Штамп видео"},
      {"SET AEMetering", "AEMeteringComboBox", Kind::kSelector, 0, 0,
       {"0=цент", "1=мульти", "2=точечный"}, 1, "Экспозамер"},
      {"SET AEMode", "AEModeEdit", Kind::kSpin, 0, 40, {}, 20, "Экспозиция"},
      {"SET AWBMode", "AWBModeComboBox", Kind::kSelector, 0, 0,
       {"0=авто", "1=солнце", "2=облачно", "3=ЛДС", "4=вольфрам"}, 0, "Баланс белого"},
      {"SET FrameRate", "FrameRateComboBox", Kind::kSelector, 0, 0,
       {"0=Высокая(30fps)", "1=Низкая(15fps)"}, 0, "Частота кадров"},
      {"SET AudSampleRate", "AudSampleRateComboBox", Kind::kSelector, 0, 0,
       {"0=8khz", "1=11khz", "2=12khz", "3=16khz", "4=22khz", "5=24khz", "6=32khz", "7=44khz",
        "8=48khz"}, 4, "Частота Аудио в Видео"},
      {"SET VidRecAudFmt", "VidRecAudFmtComboBox", Kind::kSelector, 0, 0,
       {"0=PCM", "1=ADPCM"}, 0, "Аудио в Видео"},
      {"SET AudRecAudFmt", "AudRecAudFmtComboBox", Kind::kSelector, 0, 0,
       {"0=PCM", "1=ADPCM"}, 0, "Аудио в Аудио"},
      {"SET AudioRecFreq", "AudioRecFreqComboBox", Kind::kSelector, 0, 0,
       {"0=8khz", "1=11khz", "2=12khz", "3=16khz", "4=22khz", "5=32khz", "6=44khz", "7=48khz"}, 6,
        "Частота Аудио в Аудио"},
      {"SET Volume", "VolumeComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=тихо", "2=средне", "3=громко"}, 2, "Звук с микрофона"},
      {"SET ACRecDstm_Rec", "ACRecDstm_RecEdit", Kind::kSpin, 0, 30,
       {}, 2, "Время записи 0-30 Минут"},
      {"SET ACRecDstm_Pause", "ACRecDstm_PauseEdit", Kind::kSpin, 0, 180,
       {}, 5, "Пауза < ReMount > 0-180 (1=100ms)"},
      {"SET ACRecDstm_Start", "ACRecDstm_StartEdit", Kind::kSpin, 0, 30,
       {}, 10, "Остаток места в минутах 0-30 Минут"},
      {"SET ACRecDstm_Size", "ACRecDstm_SizeEdit", Kind::kSpin, 0, 250,
       {}, 5, "Остаток места в МБ 0-250 (1=10МБ)"},
      {"SET ACRecDstm_DFile", "ACRecDstm_DFileComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 1, "Перезапись файлов"},
      {"SET ACRecDstm_ReMount", "ACRecDstm_ReMountEdit", Kind::kSpin, 0, 200,
       {}, 1, "ReMount (перезапуск через 0-200 файл)"},
      {"SET VCRecDstm_Rec", "VCRecDstm_RecEdit", Kind::kSpin, 0, 30,
       {}, 2, "Время записи 0-30 Минут"},
      {"SET VCRecDstm_Pause", "VCRecDstm_PauseEdit", Kind::kSpin, 0, 180,
       {}, 5, "Пауза < ReMount > 0-180 (1=100ms)"},
      {"SET VCRecDstm_Start", "VCRecDstm_StartEdit", Kind::kSpin, 0, 30,
       {}, 10, "Остаток места в минутах 0-30 Минут"},
      {"SET VCRecDstm_Size", "VCRecDstm_SizeEdit", Kind::kSpin, 0, 250,
       {}, 20, "Остаток места в МБ 0-250 (1=10МБ)"},
      {"SET VCRecDstm_DFile", "VCRecDstm_DFileComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 1, "Перезапись файлов"},
      {"SET VCRecDstm_ReMount", "VCRecDstm_ReMountEdit", Kind::kSpin, 0, 200,
       {}, 1, "ReMount (перезапуск через 0-200 файл)"},
      {"SET A_RecDstm_Pause", "A_RecDstm_PauseEdit", Kind::kSpin, 0, 180,
       {}, 0, "Пауза < ReMount > 0-180 (1=100ms)"},
      {"SET A_RecDstm_Start", "A_RecDstm_StartEdit", Kind::kSpin, 0, 30,
       {}, 2, "Остаток места в минутах 0-30 Минут"},
      {"SET A_RecDstm_Size", "A_RecDstm_SizeEdit", Kind::kSpin, 0, 250,
       {}, 1, "Остаток места в МБ 0-250 (1=10МБ)"},
      {"SET A_RecDstm_DFile", "A_RecDstm_DFileComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 0, "Перезапись файлов"},
      {"SET A_RecDstm_ReMount", "A_RecDstm_ReMountEdit", Kind::kSpin, 0, 200,
       {}, 0, "ReMount (перезапуск через 0-200 файл)"},
      {"SET V_RecDstm_Pause", "V_RecDstm_PauseEdit", Kind::kSpin, 0, 180,
       {}, 0, "Пауза < ReMount > 0-180 (1=100ms)"},
      {"SET V_RecDstm_Start", "V_RecDstm_StartEdit", Kind::kSpin, 0, 30,
       {}, 2, "Остаток места в минутах 0-30 Минут"},
      {"SET V_RecDstm_Size", "V_RecDstm_SizeEdit", Kind::kSpin, 0, 250,
       {}, 10, "Остаток места в МБ 0-250 (1=10МБ)"},
      {"SET V_RecDstm_DFile", "V_RecDstm_DFileComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 0, "Перезапись файлов"},
      {"SET V_RecDstm_ReMount", "V_RecDstm_ReMountEdit", Kind::kSpin, 0, 200,
       {}, 0, "ReMount (перезапуск через 0-200 файл)"},
      {"SET MaxFilesOfDir", "MaxFilesOfDirEdit", Kind::kSpin, 1, 99,
       {}, 99, "Максимальное кол. файлов в папке (1-99)"},
      {"SET MaxDirOfCard", "MaxDirOfCardEdit", Kind::kSpin, 1, 10,
       {}, 3, "Максимальное кол. папок в дир. DCIM (1-10)"},
      {"SET CurrMode_BAT", "CurrMode_BATComboBox", Kind::kSelector, 0, 0,
       {"0=Видео", "1=Аудио", "2=Видео Цикл", "3=Аудио Цикл"}, 0, "Режим от батареи"},
      {"SET CurrMode_CHG", "CurrMode_CHGComboBox", Kind::kSelector, 0, 0,
       {"0=Видео", "1=Аудио", "2=Видео Цикл", "3=Аудио Цикл"}, 0, "Режим от внешнего БП"},
      {"SET CurrMode_USB", "CurrMode_USBComboBox", Kind::kSelector, 0, 0,
       {"0=Диск", "1=Камера"}, 0, "Режим USB"},
      {"SET EnPrintMsg", "EnPrintMsgComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 1, "EnPrintMsg"},
      {"SET PrjDbgMode", "PrjDbgModeComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 1, "PrjDbgMode"},
      {"SET AEnRecBatInValid", "AEnRecBatInValidComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 1, "Запись в цикле при разряженной батарее"},
      {"SET EnLedChgInd", "EnLedChgIndComboBox", Kind::kSelector, 0, 0,
       {"0=Нет", "1=Да"}, 0, "Индикация заряда батареи(светодиодом)"},
      // clang-format on
  };
  return settings;
}

// Inclusive ranges into Settings() that cover 0..47 without a gap: for example 5..16 holds the
// twelve settings from SleepTime to Volume.
const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {"GroupBox13", "Дата и Время", 0, 4},
      {"GroupBox16", "Главное", 5, 16},
      {"GroupBox14", "Цикл. Аудио", 17, 22},
      {"GroupBox15", "Цикл. Видео", 23, 28},
      {"GroupBox17", "Аудио", 29, 33},
      {"GroupBox18", "Видео", 34, 38},
      {"GroupBox19", "Настройки количества", 39, 40},
      {"GroupBox20", "Установка режимов если нет кнопки", 41, 43},
      {"GroupBox21", "Системные", 44, 45},
      {"GroupBox22", "Настройки батареи", 46, 47},
  };
  return groups;
}

std::string LabelName(const Setting& setting) {
  std::string_view name = setting.key;
  // "SET rtcYear" gives "rtcYearLabel"; a key without the prefix is used whole.
  if (name.starts_with("SET ")) name.remove_prefix(4);
  return std::string(name) + "Label";
}

std::string ValueText(std::string_view number_text) {
  std::string value = " ";
  // "5" gives " 5 ;".
  value.append(number_text).append(" ;");
  return value;
}

std::string CleanValue(std::string_view raw) {
  std::string cleaned;
  cleaned.reserve(raw.size());
  // Removes blanks and semicolons everywhere, not only at the ends: " 1 2 ;" gives "12".
  for (char c : raw) {
    if (c != ' ' && c != ';') cleaned.push_back(c);
  }
  return cleaned;
}

std::optional<int> ParseDecimal(std::string_view text) {
  // from_chars takes a leading '-' but not a '+', so one '+' is stripped here; "-3" left behind it
  // would then parse, so "+-3" is refused. A lone "+" becomes empty and is refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // one sign only
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow sets result_out_of_range, and trailing text such as "12a" leaves `end` short; both
  // give nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Loaded Interpret(const Setting& setting, std::string_view cleaned) {
  using State = Loaded::State;
  // Empty text is special only for a spin field; for a selector it fails to parse and gives
  // kNotANumber.
  if (setting.kind == Kind::kSpin && cleaned.empty()) return {State::kEmpty};
  std::optional<int> number = ParseDecimal(cleaned);
  if (setting.kind == Kind::kSpin) {
    // The file's own text stays, so a read and a save never change what the user left alone.
    if (!number || *number < setting.min || *number > setting.max) return {State::kAsWritten};
    return {State::kNumber, *number};
  }
  if (!number) return {State::kNotANumber};
  // VideoSize has 5 items, so "7" gives kNoItem with number 7; "-1" gives kNoItem as well.
  if (*number < 0 || *number >= static_cast<int>(setting.items.size())) {
    return {State::kNoItem, *number};
  }
  return {State::kNumber, *number};
}

namespace {

// Splits into lines the way a text list loads a file: CR LF, LF and CR each end a line; a
// final line end does not start another line.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  lines.reserve(bytes.size() / 32 + 1);  // settings lines are short: few regrowths
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    // Empty lines are kept as lines, so rewrites keep them.
    lines.push_back(bytes.substr(start, i - start));
    // CR LF ends a single line; a lone CR or LF ends one too. "a\r\nb\rc\n" gives "a", "b", "c",
    // and the final LF adds no empty line because `start` then equals the size.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

}  // namespace

namespace {

std::string_view WithoutBom(std::string_view bytes) {
  // sizeof counts the terminating NUL, so minus one removes the three mark bytes.
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(sizeof(kUtf8Bom) - 1);
  return bytes;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters are folded, so other bytes (Cyrillic UTF-8) must match exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Where the section starts and ends among `lines`: the first line that names the section (as
// the INI engine finds it), up to the next section line. npos when there is none.
struct SectionSpan {
  // `start` stays npos when no section line names the section; `end` is the index of the next
  // section line, or the line count.
  size_t start = std::string_view::npos;
  size_t end = 0;
};
SectionSpan FindSection(const std::vector<std::string_view>& lines) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = ini::SectionName(lines[i]);
    if (!name) continue;
    // After the start is found, any section line ends the span, a second [Config] included, so
    // only the first section counts.
    if (span.start != std::string_view::npos) {
      span.end = i;
      return span;
    }
    // Compares the name the INI engine reads from the line with "Config", ignoring case.
    if (ini::EqualsNoCase(*name, kSection)) span.start = i;
  }
  span.end = lines.size();
  return span;
}

}  // namespace

bool HasSectionLine(std::string_view bytes) {
  for (std::string_view line : SplitLines(WithoutBom(bytes))) {
    // The whole line is compared, so a line with extra blanks around "[Config]" does not count.
    if (ini::EqualsNoCase(line, kSectionLine)) return true;
  }
  return false;
}

std::string WithSectionLine(std::string_view bytes) {
  // The mark is taken from the original bytes and put back in front of everything.
  const bool bom = bytes.starts_with(kUtf8Bom);
  const std::vector<std::string_view> lines = SplitLines(WithoutBom(bytes));
  std::string out;
  out.reserve(bytes.size() + lines.size() + sizeof(kSectionLine) + 2);
  if (bom) out.append(kUtf8Bom);
  bool found = false;
  for (std::string_view line : lines) found = found || ini::EqualsNoCase(line, kSectionLine);
  // The added section line goes first, so keys written above any section line fall inside
  // [Config].
  if (!found) out.append(kSectionLine).append("\r\n");
  // Every line is written back with CR LF: LF or CR files come out as CR LF, and a missing final
  // line end is added.
  for (std::string_view line : lines) out.append(line).append("\r\n");
  return out;
}

ConfigValues ConfigValues::Parse(std::string_view bytes) {
  ConfigValues values;
  // As read after the section line is made sure of, without making the repaired copy: a file
  // without a "[Config]" line gets one in front, so its section starts before the first line
  // and runs to the first section line of its own.
  const std::vector<std::string_view> lines = SplitLines(WithoutBom(bytes));
  // The same test WithSectionLine makes, so this read matches what a save would produce.
  const bool has_section_line = std::any_of(lines.begin(), lines.end(), [](std::string_view l) {
    return ini::EqualsNoCase(l, kSectionLine);
  });
  size_t first = 0;
  size_t end = lines.size();
  if (has_section_line) {
    const SectionSpan span = FindSection(lines);
    // No section found: the result holds no values, and every Cleaned call returns empty text.
    if (span.start == std::string_view::npos) return values;
    // Skips the section line itself.
    first = span.start + 1;
    end = span.end;
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (ini::SectionName(lines[i])) {
        end = i;
        break;
      }
    }
  }
  for (size_t i = first; i < end; ++i) {
    // The first entry of a key counts.
    if (auto entry = ini::ParseEntry(lines[i])) {
      // try_emplace keeps the first entry of a key. Keys are lower-cased, so "set rtcyear" and
      // "SET rtcYear" count as the same key.
      values.values_.try_emplace(LowerAscii(entry->key), entry->value);
    }
  }
  return values;
}

std::string ConfigValues::Cleaned(std::string_view key) const {
  // The key is trimmed and lower-cased like the stored keys. A missing key gives "", which
  // Interpret turns into kEmpty for a spin field and kNotANumber for a selector.
  auto found = values_.find(LowerAscii(ini::Trim(key)));
  return found == values_.end() ? std::string() : CleanValue(found->second);
}

std::optional<ConfigValues> LoadValues(const std::string& path, std::string* error) {
  zelvo::io::IoError e;
  // A file above kMaxFileSize is refused here, with its reason.
  auto bytes = zelvo::io::ReadWholeFileText(path, kMaxFileSize, &e);
  if (!bytes) {
    if (error) *error = e.reason;
    return std::nullopt;
  }
  return ConfigValues::Parse(*bytes);
}

std::vector<Entry> SettingEntries(std::span<const Setting> settings,
                                  const std::vector<std::string>& numbers, bool with_exit) {
  std::vector<Entry> entries;
  // Stops at the shorter list; any extra settings or numbers are left out.
  for (size_t i = 0; i < settings.size() && i < numbers.size(); ++i) {
    entries.push_back({std::string(settings[i].key), ValueText(numbers[i])});
  }
  // EXIT comes last, and its value "1;" is written as given, without ValueText.
  if (with_exit) entries.push_back({kExitKey, kExitValue});
  return entries;
}

std::string WithEntries(std::string_view bytes, std::span<const Entry> entries) {
  // Works on the repaired copy, so a section line exists; every index below refers to lines of
  // this copy.
  const std::string repaired = WithSectionLine(bytes);
  const bool bom = repaired.starts_with(kUtf8Bom);
  const std::vector<std::string_view> old_lines = SplitLines(WithoutBom(repaired));
  // Owned copies, because lines are replaced; `old_lines` still views `repaired`, which lives
  // until the return.
  std::vector<std::string> lines(old_lines.begin(), old_lines.end());
  SectionSpan span = FindSection(old_lines);
  // If no section is found, a section line is appended at the end and the span covers only that
  // line.
  if (span.start == std::string_view::npos) {
    lines.emplace_back(kSectionLine);
    span = {lines.size() - 1, lines.size()};
  }
  // Each key's first line in the section, found in one pass; then the lines added behind it.
  struct Place {
    bool added;
    size_t index;
  };
  std::unordered_map<std::string, Place> places;
  // Records the first line of each key in the section; later lines with the same key are left as
  // they are.
  for (size_t i = span.start + 1; i < span.end; ++i) {
    if (auto entry = ini::ParseEntry(old_lines[i])) {
      places.try_emplace(LowerAscii(entry->key), Place{false, i});
    }
  }
  std::vector<std::string> added;
  for (const Entry& e : entries) {
    // The key is trimmed, the value taken as given, with no blanks around "=".
    std::string line = std::string(ini::Trim(e.key)) + "=" + e.value;
    // A key new to both the file and `added` gets a slot in `added`. A repeated entry of an added
    // key overwrites that slot, and a key found in the file replaces its line in place. For
    // example, the same key given twice and missing from the file yields one added line holding
    // the second value.
    auto [it, fresh] = places.try_emplace(LowerAscii(ini::Trim(e.key)), Place{true, added.size()});
    if (fresh) {
      added.push_back(std::move(line));
    } else if (it->second.added) {
      added[it->second.index] = std::move(line);
    } else {
      lines[it->second.index] = std::move(line);
    }
  }
  // New keys go behind the section's last non-empty line.
  size_t insert_at = span.end;
  while (insert_at > span.start + 1 && ini::Trim(lines[insert_at - 1]).empty()) --insert_at;
  // The insert shifts the lines after it, but every index in `places` was used before this point.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), added.begin(), added.end());
  std::string out;
  // Three bytes for the mark plus two for each CR LF: the exact output size.
  size_t total = bom ? 3 : 0;
  for (const std::string& line : lines) total += line.size() + 2;
  out.reserve(total);
  if (bom) out.append(kUtf8Bom);
  for (const std::string& line : lines) out.append(line).append("\r\n");
  return out;
}

bool EnsureFolder(std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // is_directory follows links, so a link to a folder also counts as the folder.
  if (fs::is_directory(kFolder, ec)) return true;
  // symlink_status does not follow the link, so even a dangling link counts as something standing
  // in the folder's place, and no folder is created.
  if (fs::exists(fs::symlink_status(kFolder, ec))) {
    ec = std::make_error_code(std::errc::not_a_directory);  // a file stands in its place
  } else {
    // Creates only the last level, relative to the current directory.
    fs::create_directory(kFolder, ec);
    if (!ec) return true;
  }
  if (error) *error = ec.message();
  return false;
}

bool SaveEntries(const std::string& path, std::span<const Entry> entries, std::string* error,
                 const LockRetry& retry) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  namespace fs = std::filesystem;
  // A link is written through to its target, but never out of the folder it stands in; the
  // saves take turns on the folder of the file that is really replaced.
  constexpr auto kLinks = zelvo::io::Symlinks::kWithinFolder;
  zelvo::io::IoError e;
  // The file that is really replaced; if it cannot be found, its reason is returned and nothing is
  // locked.
  const auto target = zelvo::io::ReplaceTarget(path, kLinks, &e);
  if (!target) return fail(e.reason);
  const fs::path file(*target);
  // A bare file name has no parent path, so the current folder "." is locked.
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  // Saves of this program take turns on the folder, so none is lost between read and rename.
  // A save that does not end (a stopped program holds the lock) is waited for a bounded time.
  zelvo::io::FolderLock lock;
  if (!lock.Lock(folder, retry, &e)) {
    // EWOULDBLOCK means the lock was still held after the retries; any other error keeps its own
    // text.
    return fail(e.code == EWOULDBLOCK
                    ? "another save of \"" + folder + "\" did not end in time; nothing written"
                    : e.Text());
  }
  std::string bytes;
  // For a missing file `bytes` stays empty, and WithEntries builds "[Config]" followed by the
  // entries.
  if (zelvo::io::KindOf(*target) != zelvo::io::PathKind::kMissing) {
    std::string reason;
    if (!image_edit::MayWrite(*target, &reason)) return fail(reason);
    // Read under the lock, so lines written by an earlier save are kept.
    auto old = zelvo::io::ReadWholeFileText(*target, kMaxFileSize, &e);
    if (!old) return fail(e.reason);
    bytes = std::move(*old);
  }
  // The whole new content is written in one replace.
  if (!zelvo::io::ReplaceFile(*target, WithEntries(bytes, entries), &e, kLinks)) {
    return fail(e.reason);
  }
  return true;
}

}  // namespace config_txt
