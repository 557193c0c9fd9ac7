// The platform's memchr and strlen, which on Windows read aligned vectors, and blocks of four
// from a 64-byte boundary on, that may start before the bytes and end past them: every start
// alignment within a block, every length to past two blocks, the byte at every place, twice
// or not at all.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "shell/platform.h"

namespace mirvane::testing {
namespace {

constexpr std::size_t kStarts = 64;
constexpr std::size_t kLongest = 160;

// Bytes of 'a' from a 64-byte boundary on, with room for every start and length. Aligned by
// hand: an object on the stack aligned past 16 bytes is not dependable on Windows.
class Buffer {
 public:
  Buffer() { bytes_.fill('a'); }
  char* data() {
    const auto address = reinterpret_cast<std::uintptr_t>(bytes_.data());
    return bytes_.data() + (-address & 63);
  }
  char& operator[](std::size_t k) { return data()[k]; }

 private:
  std::array<char, 64 + kStarts + kLongest + 1> bytes_;
};

TEST(ByteSearchTest, FindsWhatMemchrFindsAtEveryAlignment) {
  Buffer buffer;
  for (std::size_t start = 0; start < kStarts; ++start) {
    for (std::size_t size = 0; size <= kLongest; ++size) {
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
  Buffer buffer;
  for (std::size_t start = 0; start < kStarts; ++start) {
    for (std::size_t length = 0; length <= kLongest; ++length) {
      buffer[start + length] = '\0';
      EXPECT_EQ(platform::StringLength(buffer.data() + start), length) << start;
      buffer[start + length] = 'a';
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
