/*
 * Checks the SHA-256 wrapper against fixed digests, checks that feeding the same bytes in pieces
 * of any size gives the digest of the whole, and checks that a readable file gives the digest of
 * its bytes while a missing one gives nullopt and a not-found error.
 */
#include "common/hash/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace zelvo {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks, with the length in the second.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The trace names the input by its size, since the million-byte input would flood a failure
    // message.
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Sha256Hex(c.input), c.digest);
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
  std::string input;
  for (int i = 0; i < 300; ++i) input += static_cast<char>(i * 7);
  const std::string whole = Sha256Hex(input);
  // These piece sizes make pieces end just before, at and just after the 64-byte block boundary,
  // and around byte 56, past which the padding and length no longer fit in the same block.
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    Sha256 hash;
    for (size_t at = 0; at < input.size(); at += piece) {
      hash.Update(std::string_view(input).substr(at, piece));
    }
    EXPECT_EQ(hash.FinalHex(), whole) << piece;
  }
}

TEST(Sha256, FilesAreHashedOrTheirErrorIsNamed) {
  testing_support::TempDir dir;
  io::IoError error;
  EXPECT_EQ(FileSha256Hex(dir.Write("f", "abc"), &error),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(FileSha256Hex(dir.File("missing"), &error));
  EXPECT_TRUE(error.NotFound());
}

}  // namespace
}  // namespace zelvo
