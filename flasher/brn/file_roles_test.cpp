/*
 * Tests CheckFileRole on real files in a temporary folder: a table of right and wrong files for
 * each role with the exact reason expected, a 4 GiB file that every role must refuse from its size
 * alone, and paths that are missing or name a folder.
 */
#include "flasher/brn/file_roles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/raw_dump_builder.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

using brn_fixture::BuildExpectedBrn;
using brn_fixture::PatternBytes;
using brn_fixture::SmallDump;
using testing_support::TempDir;

// Each role against the files an operator may pick for it by mistake, and against the right one.
TEST(FileRoles, EachRoleTakesWhatItCanBeAndNamesWhyNot) {
  const std::string brn = BuildExpectedBrn(SmallDump(), 256);
  // Keeping 200 bytes leaves the header whole, and JudgeFirmware derives a need of 236 bytes from
  // it, so the file is refused as too short.
  std::string cut_brn = brn.substr(0, 200);  // a BRN header whose tables outrun the file
  const std::string text = "This is not firmware, only a short note.\n";
  // Pins the 41 that the expected reasons quote.
  ASSERT_EQ(text.size(), 41u);
  // Limit cases sit one byte either side of a bound, e.g. 4095 bytes for a bare image, and 65535 *
  // 128 + 1 = 8388481 for a single-file image.
  struct Case {
    const char* name;
    FileRole role;
    std::string bytes;
    const char* reason;  // empty: fits
  } cases[] = {
      {"BRN firmware", FileRole::kFirmware, brn, ""},
      {"bare image", FileRole::kFirmware, PatternBytes(kFirmwareLeastSize, 1), ""},
      {"text as firmware", FileRole::kFirmware, text,
       "not a firmware image: 41 bytes, no BRN header"},
      {"short bare image", FileRole::kFirmware, PatternBytes(kFirmwareLeastSize - 1, 1),
       "not a firmware image: 4095 bytes, no BRN header"},
      {"cut-off BRN", FileRole::kFirmware, cut_brn,
       "not a firmware image: 200 bytes, shorter than the 236 bytes its BRN header announces"},
      {"magic alone", FileRole::kFirmware, "CORVANE Q960",
       "not a firmware image: 12 bytes, a cut-off BRN header"},
      {"empty firmware", FileRole::kFirmware, "", "not a firmware image: the file is empty"},
      {"core", FileRole::kIspCore, PatternBytes(kCoreLeastSize, 2), ""},
      {"short core", FileRole::kIspCore, text, "not an ISP core: 41 bytes, less than 4096 bytes"},
      {"firmware as core", FileRole::kIspCore, brn,
       "not an ISP core: 4332 bytes, a BRN firmware file"},
      {"parameters", FileRole::kParameterFile, PatternBytes(300, 3), ""},
      {"largest parameters", FileRole::kParameterFile, PatternBytes(kParamFileMostSize, 3), ""},
      {"image as parameters", FileRole::kParameterFile, PatternBytes(1024 * 1024, 4),
       "not a parameter file: 1048576 bytes, more than 65536 bytes"},
      {"firmware as parameters", FileRole::kParameterFile, brn,
       "not a parameter file: 4332 bytes, a BRN firmware file"},
      {"empty parameters", FileRole::kParameterFile, "", "not a parameter file: the file is empty"},
      {"single image", FileRole::kSingleImage, PatternBytes(1000, 5), ""},
      {"largest single image", FileRole::kSingleImage, std::string(kSingleImageMostSize, 'i'), ""},
      {"single image too large", FileRole::kSingleImage, std::string(kSingleImageMostSize + 1, 'i'),
       "not a single-file image: 8388481 bytes, more than 65535 blocks of 128 bytes"},
  };
  // Pins the 4332 quoted by the "firmware as core" and "firmware as parameters" reasons.
  ASSERT_EQ(brn.size(), 4332u);
  TempDir dir;
  for (const Case& c : cases) {
    // Each case is judged from disk, so CheckFileRole's size check and head read both run.
    const RoleVerdict verdict = CheckFileRole(c.role, dir.Write("file", c.bytes));
    // A case must fit exactly when its expected reason is empty.
    EXPECT_EQ(verdict.fits, c.reason[0] == '\0') << c.name;
    EXPECT_EQ(verdict.reason, c.reason) << c.name;
  }
}

// Sizes decide before any read: a sparse file of 4 GiB (or of a size no role takes) is judged
// from its size, never read.
TEST(FileRoles, HugeFilesAreRefusedFromTheirSize) {
  TempDir dir;
  const std::string huge = dir.Write("huge.bin", "");
  // 2^32 bytes exceeds every role's limit, so each verdict must come from the size alone.
  std::filesystem::resize_file(huge, uint64_t{4} << 30);
  for (const FileRole role : {FileRole::kFirmware, FileRole::kIspCore, FileRole::kParameterFile,
                              FileRole::kSingleImage}) {
    const RoleVerdict verdict = CheckFileRole(role, huge);
    EXPECT_FALSE(verdict.fits) << RoleName(role);
    // Bytes(size) prints the full count, 4294967296, in every role's reason.
    EXPECT_NE(verdict.reason.find("4294967296 bytes, more than"), std::string::npos)
        << verdict.reason;
  }
}

TEST(FileRoles, WhatDoesNotOpenAsARegularFileDoesNotFit) {
  TempDir dir;
  const RoleVerdict missing = CheckFileRole(FileRole::kFirmware, dir.File("none.bin"));
  EXPECT_FALSE(missing.fits);
  // A starts-with test: the open error's own text follows the prefix and is not pinned.
  EXPECT_EQ(missing.reason.rfind("not a firmware image: ", 0), 0u) << missing.reason;
  std::filesystem::create_directory(dir.path() / "folder");
  // Opening a folder fails, so it is refused like a missing file.
  EXPECT_FALSE(CheckFileRole(FileRole::kIspCore, dir.File("folder")).fits);
}

}  // namespace
}  // namespace ostrel
