// SHA-1: the standard's test vectors, in one piece and in pieces cut at
// every place, and the object reused after finish().
#include "platform/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kolvex::platform {
namespace {

std::string hex(const Sha1Digest& digest) {
  std::string text;
  char pair[3];
  for (uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

struct Vector {
  std::string input;
  const char* digest;
};

// FIPS 180 and RFC 3174 examples; the 65-byte one crosses a block.
const Vector kVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Sha1, KnownDigestsWholeAndInPieces) {
  for (const Vector& vector : kVectors) {
    SCOPED_TRACE(vector.input.substr(0, 16));
    Sha1Digest digest;
    ASSERT_TRUE(sha1Of({reinterpret_cast<const uint8_t*>(vector.input.data()), vector.input.size()},
                       &digest));
    EXPECT_EQ(hex(digest), vector.digest);

    // Cut in two at each place (a few places for the long input), and in
    // pieces of 7 bytes: every split gives the same digest.
    size_t step = vector.input.size() > 200 ? 99991 : 1;
    for (size_t cut = 0; cut <= vector.input.size(); cut += step) {
      Sha1 sha1;
      sha1.update(vector.input.data(), cut);
      sha1.update(vector.input.data() + cut, vector.input.size() - cut);
      ASSERT_TRUE(sha1.finish(&digest));
      ASSERT_EQ(hex(digest), vector.digest) << "cut at " << cut;
    }
    Sha1 sha1;
    for (size_t at = 0; at < vector.input.size(); at += 7) {
      sha1.update(vector.input.data() + at, std::min<size_t>(7, vector.input.size() - at));
    }
    ASSERT_TRUE(sha1.finish(&digest));
    EXPECT_EQ(hex(digest), vector.digest);
  }
}

TEST(Sha1, StartsAfreshAfterFinish) {
  Sha1 sha1;
  Sha1Digest digest;
  sha1.update("xyz", 3);
  ASSERT_TRUE(sha1.finish(&digest));
  sha1.update("abc", 3);
  ASSERT_TRUE(sha1.finish(&digest));
  EXPECT_EQ(hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  ASSERT_TRUE(sha1.finish(&digest));
  EXPECT_EQ(hex(digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace kolvex::platform
