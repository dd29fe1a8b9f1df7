// What each file the flasher sends can plausibly be, judged before a byte goes out: the firmware
// image (a BRN file, or a bare image of plausible size), the ISP core, the parameter file and the
// single-file image of other chips. The simulated camera takes its own limits from here, so a
// file the flasher calls plausible is one the camera would run from.
//
// Sizes are judged before anything is read: a huge (or sparse) file is refused from its size
// alone, and only the few bytes of a header are read at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel {

enum class FileRole { kParameterFile, kIspCore, kFirmware, kSingleImage };

// The ISP core runs from the camera's memory: no core is smaller than a page of code, and the
// core's memory window holds at most 16 MiB.
inline constexpr uint64_t kCoreLeastSize = 4096;
inline constexpr uint64_t kCoreMostSize = 16u * 1024 * 1024;
// The parameter file holds the DRAM timing values the boot code loads before the core: a few
// hundred bytes in practice, never more than the boot code's 64 KiB window.
inline constexpr uint64_t kParamFileMostSize = 64 * 1024;
// A bare firmware image (a raw dump without resource sections) is at least a page of code; any
// firmware, bare or BRN, must fit into the camera's 256 MiB of memory.
inline constexpr uint64_t kFirmwareLeastSize = 4096;
inline constexpr uint64_t kFirmwareMostSize = 256u * 1024 * 1024;
// The single-file image is announced in 16-bit counts of 128-byte blocks.
inline constexpr uint64_t kSingleImageMostSize = uint64_t{0xFFFF} * 128;
// The most bytes a judgement reads: the BRN header.
inline constexpr size_t kRoleHeadSize = 32;

// True when `size` bytes are a parameter file the camera would take.
inline constexpr bool ParamFileSizePlausible(uint64_t size) {
  return size > 0 && size <= kParamFileMostSize;
}
inline constexpr bool CoreSizePlausible(uint64_t size) {
  return size >= kCoreLeastSize && size <= kCoreMostSize;
}

struct RoleVerdict {
  bool fits = true;
  // Why it does not fit, naming the role and the size: "not a firmware image: 41 bytes, no BRN
  // header". Empty when it fits.
  std::string reason;
};

// "firmware image", "ISP core", "parameter file", "single-file image".
const char* RoleName(FileRole role);

// Judges a file of `size` bytes that begins with `head` (its first kRoleHeadSize bytes, fewer
// when the file is shorter).
RoleVerdict JudgeFileRole(FileRole role, uint64_t size, std::span<const uint8_t> head);

// Judges the regular file at `path`: its size first, its header only when the size can fit.
// A file that does not open, or is no regular file, does not fit either (the reason says why).
RoleVerdict CheckFileRole(FileRole role, const std::string& path);

}  // namespace ostrel
