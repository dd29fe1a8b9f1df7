// The settings-block copy on hostile images and positions: firmware to scratch file, cell edits,
// and back, checked against a model in memory. The firmware never changes size, the copy back
// is whole or absent (block and checksum inside the image, a scratch file of exactly the block),
// and the number fields accept exactly the texts they promise to.
#include <charconv>
#include <string>
#include <vector>

#include "editor/settings_block/settings_block.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace sb = settings_block;

namespace {

struct ModelCopy {
  bool ok = true;
  int64_t copied = 0;
};

// The copy as promised: stops at the end of the source (and of the destination when it may not
// grow).
ModelCopy Copy(const std::string& from, int64_t from_pos, std::string& to, int64_t to_pos,
               int64_t count, bool may_grow) {
  ModelCopy result;
  const auto from_size = static_cast<int64_t>(from.size());
  const auto to_size = static_cast<int64_t>(to.size());
  for (int64_t i = 0; i < count; ++i) {
    if (from_pos + i >= from_size) break;
    if (!may_grow && to_pos + i >= to_size) break;
    if (to_pos + i >= static_cast<int64_t>(to.size())) to.resize(to_pos + i + 1, '\0');
    to[to_pos + i] = from[from_pos + i];
    ++result.copied;
  }
  return result;
}

bool AllOf(std::string_view text, const char* digits) {
  return text.find_first_not_of(digits) == std::string_view::npos;
}

void CheckNumberFields(const std::string& text) {
  const bool hex = !text.empty() && text.size() <= 8 && AllOf(text, "0123456789abcdefABCDEF");
  const auto hex32 = sb::ParseHex32(text);
  FUZZ_CHECK(hex32.has_value() == hex);
  if (hex) {
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    FUZZ_CHECK(*hex32 == value);
    FUZZ_CHECK(sb::ParseCell(text) == static_cast<uint8_t>(value & 0xFF));
  } else {
    FUZZ_CHECK(!sb::ParseCell(text));
  }
  const auto decimal = sb::ParseDecimal(text);
  int64_t value = -1;
  const bool digits = !text.empty() && text.size() <= 10 && AllOf(text, "0123456789");
  if (digits) std::from_chars(text.data(), text.data() + text.size(), value);
  FUZZ_CHECK(decimal.has_value() == (digits && value <= 0x7FFFFFFF));
  if (decimal) FUZZ_CHECK(*decimal == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  // Positions and counts come from ParseDecimal or a marker search: never negative.
  const int64_t block_position = in.U32() & 0x7FFFFFFF;
  const int64_t temp_offset = in.U16();
  const int64_t count = in.U16();
  const uint32_t sum = in.U32();
  std::vector<std::string> cells(in.U8() % (sb::kBlockSize + 4));
  for (auto& cell : cells) {
    cell = in.Part();
    CheckNumberFields(cell);
  }
  std::string firmware = in.Rest();

  const auto dir = fuzz::FreshDir("block");
  const auto fw_path = (dir / "firmware.bin").string();
  const auto temp_path = (dir / "block.tmp").string();
  fuzz::WriteFile(fw_path, firmware);

  // Firmware -> scratch file.
  std::string temp;
  const ModelCopy out = Copy(firmware, block_position, temp, temp_offset, count, true);
  const sb::CopyResult copied =
      sb::CopyFirmwareToTemp(fw_path, block_position, temp_path, temp_offset, count);
  FUZZ_CHECK(copied.ok == out.ok);
  if (!copied.ok) return 0;
  FUZZ_CHECK(copied.copied == out.copied && copied.requested == count);
  FUZZ_CHECK(copied.copied_text.size() == 3 * static_cast<size_t>(copied.copied));
  FUZZ_CHECK(fuzz::ReadFile(temp_path) == temp);
  FUZZ_CHECK(fuzz::ReadFile(fw_path) == firmware);

  // The cells as the grid shows them, then edited.
  const sb::CellsRead shown = sb::ReadCells(temp_path, temp_offset);
  {
    FUZZ_CHECK(shown.ok);
    const std::string expected = temp_offset < static_cast<int64_t>(temp.size())
                                     ? temp.substr(temp_offset, sb::kBlockSize)
                                     : std::string();
    FUZZ_CHECK(std::string(shown.bytes.begin(), shown.bytes.end()) == expected);
  }
  const sb::CellsWritten edited = sb::WriteCells(temp_path, temp_offset, cells);
  int good = 0;
  while (good < static_cast<int>(cells.size()) && sb::ParseCell(cells[good])) ++good;
  const bool all_good = good == static_cast<int>(cells.size());
  // A bad cell leaves the scratch file as it was; good cells are written all together.
  FUZZ_CHECK(edited.ok == all_good);
  FUZZ_CHECK(edited.written == (all_good ? good : 0));
  FUZZ_CHECK(edited.bad_cell == (all_good ? -1 : good));
  for (int i = 0; all_good && i < good; ++i) {
    if (temp_offset + i >= static_cast<int64_t>(temp.size())) temp.resize(temp_offset + i + 1);
    temp[temp_offset + i] = static_cast<char>(*sb::ParseCell(cells[i]));
  }
  FUZZ_CHECK(fuzz::ReadFile(temp_path) == temp);

  // Scratch file -> firmware: whole or not at all. The scratch file must hold exactly the
  // block (its byte sum is the checksum) and the block with its checksum must fit the image.
  const sb::CopyResult restored =
      sb::CopyTempToFirmware(temp_path, temp_offset, fw_path, block_position, count, sum);
  const bool fits = static_cast<int64_t>(temp.size()) == temp_offset + count &&
                    block_position + count + 2 <= static_cast<int64_t>(firmware.size());
  FUZZ_CHECK(restored.ok == fits);
  FUZZ_CHECK(restored.checksum_written == fits);
  if (fits) {
    FUZZ_CHECK(restored.copied == count);
    firmware.replace(block_position, count, temp.substr(temp_offset, count));
    const auto bytes = sb::ChecksumBytes(sum);
    firmware[block_position + count] = static_cast<char>(bytes[0]);
    firmware[block_position + count + 1] = static_cast<char>(bytes[1]);
  }
  FUZZ_CHECK(fuzz::ReadFile(fw_path) == firmware);
  return 0;
}
