// zelvo-bin-cli block: the 53-byte settings block of an image, exported, imported or shown.
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "cli/zelvo_bin/zelvo_context.h"
#include "editor/functions/camera_functions.h"
#include "editor/settings_block/settings_block.h"

namespace zelvo_cli {
namespace {

namespace cf = camera_functions;
namespace sb = settings_block;
using cli::JsonWriter;

int Block(const Context& g, const cli::Parsed& p) {
  // FILE and ACTION come first. Export and import need exactly three positionals and show needs
  // exactly two, so for example "block f.bin show x" is refused.
  if (p.positional.size() < 2) return Usage("block needs FILE and export, import or show");
  const std::string& file = p.positional[0];
  const std::string& action = p.positional[1];
  const bool needs_temp = action == "export" || action == "import";
  if (!needs_temp && action != "show") return Usage("unknown block action \"" + action + "\"");
  if (p.positional.size() != (needs_temp ? 3u : 2u)) {
    return Usage(needs_temp ? "block " + action + " needs FILE and TEMP" : "block show needs FILE");
  }
  const std::string temp = needs_temp ? p.positional[2] : "";

  JsonWriter w;
  w.BeginObject().Member("file", file).Member("action", action);
  std::string error;
  int rc = kExitOk;
  std::string text;
  // When the image itself has a problem, the marker search is skipped and the `kLookupError` path
  // keeps that message with a failed exit.
  error = ImageProblem(file);
  const int64_t marker = error.empty() ? signatures::FindSignatureOffset(
                                             file, signatures::SignatureId::kSettingsBlock, &error)
                                       : signatures::kLookupError;
  // A lookup error fails the command, any other negative offset means the marker is missing, and a
  // non-negative offset locates the block.
  if (marker == signatures::kLookupError) {
    rc = kExitFailed;
  } else if (marker < 0) {
    error = "settings block marker not found";
    rc = kExitNotFound;
  } else {
    const std::string hex = signatures::CompactHex(
        signatures::GetSignature(signatures::SignatureId::kSettingsBlock).hex);
    // The block's position is computed from the marker's offset and the length of the marker's
    // compact hex text.
    const int64_t position = sb::BlockPosition(marker, hex.size());
    w.Member("position", position).Member("position_hex", Hex8(position));
    text = file + ": settings block at " + Hex8(position) + " (" + std::to_string(position) + ")";
    if (action == "export" || action == "import") {
      sb::CopyResult copy;
      std::optional<uint32_t> sum;
      if (action == "export") {
        copy = sb::CopyFirmwareToTemp(file, position, temp, 0, sb::kBlockSize);
      } else if (const std::string problem = ImageProblem(temp); !problem.empty()) {
        copy.error = temp + ": " + problem;
      } else if ((sum = sb::Checksum32OfFile(temp, &copy.error))) {
        copy = sb::CopyTempToFirmware(temp, 0, file, position, sb::kBlockSize, *sum);
      }
      w.Member("temp", temp).Member("copied", copy.copied);
      // "checksum" is written only when a sum was computed, so it never appears for export or when
      // the checksum fails.
      if (sum) w.Member("checksum", sb::FormatChecksum32(*sum));
      if (!copy.ok) {
        error = copy.error;
        rc = kExitFailed;
      } else if (copy.copied < copy.requested || (action == "import" && !copy.checksum_written)) {
        error = "bytes copied: " + std::to_string(copy.copied) + " of " +
                std::to_string(copy.requested) + ", the file ended early" +
                (action == "import" ? "; no checksum written" : "");
        rc = kExitFailed;
      } else {
        text += action == "export" ? ": 53 bytes exported to " + temp
                                   : ": 53 bytes imported from " + temp + ", checksum " +
                                         sb::FormatChecksum32(*sum);
      }
      text += "\n";
    } else {
      const sb::CellsRead cells = sb::ReadCells(file, position);
      if (!cells.ok) {
        error = cells.error;
        rc = kExitFailed;
      } else {
        text += "\n";
        std::map<int, const sb::Description*> described;
        // Offsets are mapped to their descriptions, and a cell with no description gets empty
        // text.
        for (const sb::Description& d : sb::Descriptions()) described[d.offset] = &d;
        w.Member("bytes", BytesText(cells.bytes.data(), cells.bytes.size()));
        w.Key("cells").BeginArray();
        for (size_t i = 0; i < cells.bytes.size(); ++i) {
          const int offset = static_cast<int>(i);
          auto d = described.find(offset);
          // Russian text is used when the context asks for it. Otherwise the English text is
          // passed through `Latin`.
          const std::string description = d == described.end() ? ""
                                          : g.russian          ? d->second->ru
                                                               : Latin(d->second->en);
          const std::string byte = cf::ByteText(cells.bytes[i]);
          w.BeginObject()
              .Member("offset", offset)
              .Member("byte", byte)
              .Member("description", description)
              .Member("read_only", sb::IsReadOnlyCell(offset))
              .EndObject();
          char row[32];
          // Each row prints the offset as two hex digits, then the byte text, then the
          // description.
          std::snprintf(row, sizeof row, "  %02X  %s  ", offset, byte.c_str());
          text += row + description + "\n";
        }
        w.EndArray();
        // A block cut short by the end of the file still lists the cells it read, but the command
        // fails.
        if (cells.bytes.size() < static_cast<size_t>(sb::kBlockSize)) {
          error =
              "bytes read: " + std::to_string(cells.bytes.size()) + " of 53, the file ended early";
          rc = kExitFailed;
        }
      }
    }
  }
  w.Member("ok", rc == kExitOk);
  if (!error.empty()) {
    w.Member("error", error);
    // The error goes through `PrintError` in both JSON and text mode.
    PrintError(file, error);
  }
  // JSON mode emits the object whatever the outcome. Text mode prints only on success, so a partly
  // built listing is never shown.
  if (g.json) {
    Emit(w.EndObject());
  } else if (rc == kExitOk) {
    std::printf("%s", text.c_str());
  }
  return rc;
}

}  // namespace

// This command entry is made of the name, the help text that describes the JSON members, and the
// handler.
const Command kBlockCommand = {
    "block",
    "Usage: zelvo-bin-cli block FILE export TEMP | block FILE import TEMP | block FILE show\n"
    "export copies the 53 bytes of the settings block to TEMP (replaced; never the image\n"
    "itself); import copies them back from TEMP, which must hold exactly 53 bytes, and writes\n"
    "the two checksum bytes (the byte sum of TEMP) behind them, all in one change or none;\n"
    "show lists the 53 bytes with the descriptions of their offsets.\n"
    "JSON: file, action, ok, position, position_hex, copied, checksum, bytes,\n"
    "cells[{offset, byte, description, read_only}], error.\n",
    Block,
};

}  // namespace zelvo_cli
