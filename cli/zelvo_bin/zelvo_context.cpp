/*
 * Helpers that every command uses: messages on standard error prefixed with the program name, one
 * JSON line per object on standard output, the merge of exit codes, and a test for Cyrillic
 * letters plus a rewrite of Cyrillic look-alikes into Latin ones. They also cover hex and byte
 * text, bounded number parsing, a check that a path opens as an image, and a signature lookup
 * bound to one file.
 */
#include "cli/zelvo_bin/zelvo_context.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "common/io/checked_io.h"
#include "editor/functions/camera_functions.h"
#include "editor/search/number_text.h"

namespace zelvo_cli {

// The exit codes rise with severity, so the larger one wins: Worse(1, 3) is 3, and a file that was
// not found cannot hide one that failed.
int Worse(int a, int b) { return a > b ? a : b; }

void PrintError(const std::string& file, const std::string& reason) {
  // With an empty file name the middle field is left out, giving "zelvo-bin-cli: reason".
  if (file.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
  } else {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), reason.c_str());
  }
}

void Emit(const cli::JsonWriter& w) { std::printf("%s\n", w.str().c_str()); }

int Usage(const std::string& reason) {
  PrintError("", reason + " (see --help)");
  return kExitUsage;
}

bool HasCyrillic(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // 0xD0 to 0xD3 are the UTF-8 lead bytes of the two-byte sequences for U+0400 to U+04FF;
    // continuation bytes (0x80 to 0xBF) never fall in that range.
    if (b >= 0xD0 && b <= 0xD3) return true;
  }
  return false;
}

std::string Latin(std::string text) {
  static constexpr std::pair<std::string_view, char> kTwins[] = {
      {"а", 'a'}, {"А", 'A'}, {"В", 'B'}, {"с", 'c'}, {"С", 'C'}, {"е", 'e'},
      {"Е", 'E'}, {"Н", 'H'}, {"К", 'K'}, {"М", 'M'}, {"о", 'o'}, {"О", 'O'},
      {"р", 'p'}, {"Р", 'P'}, {"Т", 'T'}, {"х", 'x'}, {"Х", 'X'}, {"у", 'y'},
  };
  for (const auto& [cyrillic, latin] : kTwins) {
    // The search resumes at the replaced byte; the single ASCII letter placed there cannot begin a
    // two-byte Cyrillic match, so the loop ends, and each hit shortens the text by one byte.
    for (size_t at = text.find(cyrillic); at != std::string::npos; at = text.find(cyrillic, at)) {
      text.replace(at, cyrillic.size(), 1, latin);
    }
  }
  return text;
}

std::string Hex8(int64_t value) { return number_text::OffsetHex(static_cast<int32_t>(value)); }

std::string BytesText(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += camera_functions::ByteText(bytes[i]);
  }
  return out;
}

std::optional<int64_t> ParseNumber(std::string_view text, int64_t max) {
  int base = 10;
  // Requiring a size above 2 leaves a bare "0x" in base 10, where from_chars stops after the 0 and
  // the end check refuses it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars accepts a leading minus but no plus, so "-5" is caught by the sign check, and
  // overflow sets ec. Example: "0x10" with max 255 gives 16.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) {
    return std::nullopt;
  }
  return value;
}

std::string ImageProblem(const std::string& file) {
  if (zelvo::io::KindOf(file) == zelvo::io::PathKind::kMissing) return "no such file";
  zelvo::io::InputFile image;
  return image.Open(file) ? std::string() : image.error().reason;
}

signatures::Lookup FileLookup(const std::string& file, std::string* error) {
  // The lambda holds a reference to file, so the caller's string must outlive every call of the
  // lookup.
  return [&file, error](signatures::SignatureId id) {
    return signatures::FindSignatureData(file, id, error);
  };
}

}  // namespace zelvo_cli
