// The platform's memchr and strlen, which on Windows read aligned vectors that may start before
// the bytes and end past them: every start alignment, every length, the byte at every place,
// twice or not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shell/platform.h"

namespace mirvane::testing {
namespace {

TEST(ByteSearchTest, FindsWhatMemchrFindsAtEveryAlignment) {
  std::vector<char> buffer(128, 'a');
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t size = 0; size <= 70; ++size) {
      const char* bytes = buffer.data() + start;
      EXPECT_EQ(platform::FindByte(bytes, size, '\\'), nullptr) << start << " " << size;
      // A backslash just past the end is not found.
      buffer[start + size] = '\\';
      EXPECT_EQ(platform::FindByte(bytes, size, '\\'), nullptr) << start << " " << size;
      buffer[start + size] = 'a';
      for (std::size_t at = 0; at < size; ++at) {
        buffer[start + at] = '\\';
        if (at + 3 < size) buffer[start + at + 3] = '\\';
        EXPECT_EQ(platform::FindByte(bytes, size, '\\'), bytes + at) << start << " " << at;
        buffer[start + at] = 'a';
        if (at + 3 < size) buffer[start + at + 3] = 'a';
      }
    }
  }
}

TEST(ByteSearchTest, MeasuresWhatStrlenMeasuresAtEveryAlignment) {
  std::vector<char> buffer(128, 'a');
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t length = 0; length <= 70; ++length) {
      buffer[start + length] = '\0';
      EXPECT_EQ(platform::StringLength(buffer.data() + start), length) << start;
      buffer[start + length] = 'a';
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
