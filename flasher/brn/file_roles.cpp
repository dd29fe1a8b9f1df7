/*
 * Decides whether a file could fill a given role from its size and at most its first 32 bytes.
 * CheckFileRole opens the file, refuses an oversized file without reading it, reads up to
 * kRoleHeadSize bytes, and passes the size and head to JudgeFileRole, which applies each role's
 * rules. Firmware gets the deepest check in JudgeFirmware, which derives a BRN file's least length
 * from its header. Every refusal goes through Unfit, so reasons share the form "not a/an <role>:
 * <detail>".
 */
#include "flasher/brn/file_roles.h"

#include <algorithm>
#include <array>

#include "common/io/checked_io.h"
#include "flasher/brn/brn_layout.h"

namespace ostrel {
namespace {

bool HasBrnMagic(std::span<const uint8_t> head) {
  // Only the first twelve bytes are compared; a head shorter than the magic never matches.
  return head.size() >= kBrnMagic.size() &&
         std::equal(kBrnMagic.begin(), kBrnMagic.end(), head.begin());
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

RoleVerdict Unfit(FileRole role, const std::string& why) {
  const char* name = RoleName(role);
  // Chooses the article from the first letter of the role name: "ISP core" gets "an", the other
  // role names "a".
  const bool vowel = name[0] == 'I' || name[0] == 'a' || name[0] == 'e' || name[0] == 'i';
  return {false, std::string("not ") + (vowel ? "an " : "a ") + name + ": " + why};
}

// Order matters: the size cap first, then a file without the magic must be a bare image of at
// least kFirmwareLeastSize bytes, and a BRN file must carry a whole, decodable header and exceed
// what that header announces.
RoleVerdict JudgeFirmware(uint64_t size, std::span<const uint8_t> head) {
  const FileRole role = FileRole::kFirmware;
  if (size > kFirmwareMostSize) {
    return Unfit(role,
                 Bytes(size) + ", more than the camera's memory of " + Bytes(kFirmwareMostSize));
  }
  if (!HasBrnMagic(head)) {
    if (size < kFirmwareLeastSize) return Unfit(role, Bytes(size) + ", no BRN header");
    return {};
  }
  if (head.size() < kBrnHeaderSize) return Unfit(role, Bytes(size) + ", a cut-off BRN header");
  std::array<uint8_t, kBrnHeaderSize> bytes{};
  std::copy_n(head.begin(), kBrnHeaderSize, bytes.begin());
  const auto header = DecodeBrnHeader(bytes);
  // Reached when the magic is present but byte 12 is not zero.
  if (!header) return Unfit(role, Bytes(size) + ", a BRN header without its zero field");
  // The table, its end marker, both sections' data and the file end marker, before any image.
  const uint64_t entries = uint64_t{header->a1} + header->a2 + 1;
  const uint64_t needed = kBrnHeaderSize + kEntrySize * entries + kTableEndMarker.size() +
                          header->d1 + header->d2 + kFileEndMarker.size();
  // Equal also fails: a file exactly as long as its tables, markers and section data has no image
  // byte.
  if (needed >= size) {
    return Unfit(role,
                 Bytes(size) + ", shorter than the " + Bytes(needed) + " its BRN header announces");
  }
  return {};
}

// CheckFileRole refuses above these limits before reading; an unlisted value gets 0, so its head
// is never read.
uint64_t MostSize(FileRole role) {
  switch (role) {
    case FileRole::kParameterFile:
      return kParamFileMostSize;
    case FileRole::kIspCore:
      return kCoreMostSize;
    case FileRole::kFirmware:
      return kFirmwareMostSize;
    case FileRole::kSingleImage:
      return kSingleImageMostSize;
  }
  return 0;
}

}  // namespace

const char* RoleName(FileRole role) {
  switch (role) {
    case FileRole::kParameterFile:
      return "parameter file";
    case FileRole::kIspCore:
      return "ISP core";
    case FileRole::kFirmware:
      return "firmware image";
    case FileRole::kSingleImage:
      return "single-file image";
  }
  return "file";
}

RoleVerdict JudgeFileRole(FileRole role, uint64_t size, std::span<const uint8_t> head) {
  // An empty file is refused for every role, before any role's own rule.
  if (size == 0) return Unfit(role, "the file is empty");
  switch (role) {
    case FileRole::kFirmware:
      return JudgeFirmware(size, head);
    case FileRole::kIspCore:
      if (size < kCoreLeastSize)
        return Unfit(role, Bytes(size) + ", less than " + Bytes(kCoreLeastSize));
      if (size > kCoreMostSize)
        return Unfit(role, Bytes(size) + ", more than " + Bytes(kCoreMostSize));
      // A BRN file is refused as a core even when its size lies within the core's range.
      if (HasBrnMagic(head)) return Unfit(role, Bytes(size) + ", a BRN firmware file");
      return {};
    case FileRole::kParameterFile:
      if (size > kParamFileMostSize) {
        return Unfit(role, Bytes(size) + ", more than " + Bytes(kParamFileMostSize));
      }
      if (HasBrnMagic(head)) return Unfit(role, Bytes(size) + ", a BRN firmware file");
      return {};
    case FileRole::kSingleImage:
      if (size > kSingleImageMostSize) {
        return Unfit(role, Bytes(size) + ", more than 65535 blocks of 128 bytes");
      }
      return {};
  }
  return {};
}

RoleVerdict CheckFileRole(FileRole role, const std::string& path) {
  zelvo::io::InputFile file;
  if (!file.Open(path)) return Unfit(role, file.error().reason);
  const uint64_t size = file.size();
  // Too large is decided by the size alone: nothing of such a file is read.
  if (size == 0 || size > MostSize(role)) return JudgeFileRole(role, size, {});
  std::array<uint8_t, kRoleHeadSize> head{};
  size_t got = 0;
  // Stops at 32 bytes or at the end of the file, whichever comes first; a shorter file gives a
  // shorter head.
  while (got < head.size()) {
    const auto n = file.Read(head.data() + got, head.size() - got);
    if (!n) return Unfit(role, file.error().reason);
    if (*n == 0) break;
    got += *n;
  }
  return JudgeFileRole(role, size, std::span<const uint8_t>(head.data(), got));
}

}  // namespace ostrel
