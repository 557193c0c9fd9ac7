// A million alternating calls of both functions on varied inputs through the shared library:
// afterwards the library holds exactly what it held before them and resident memory has not
// grown. The test replaces the C library's allocator entry points to count the blocks the
// library holds.
#include <gtest/gtest.h>
#include <mirvane.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "library_range.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

mirvane::testing::AddressRange library;
std::atomic<std::int64_t> libraryBlocks{0};

bool FromLibrary(const void* caller) { return library.Holds(caller); }

}  // namespace

extern "C" void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  if (block != nullptr && FromLibrary(__builtin_return_address(0))) ++libraryBlocks;
  return block;
}

extern "C" void* realloc(void* block, std::size_t size) {
  void* moved = __libc_realloc(block, size);
  if (block == nullptr && moved != nullptr && FromLibrary(__builtin_return_address(0))) {
    ++libraryBlocks;
  }
  return moved;
}

extern "C" void free(void* block) {
  if (block != nullptr && FromLibrary(__builtin_return_address(0))) --libraryBlocks;
  __libc_free(block);
}

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(SoakTest, AMillionCallsKeepExactlyTheLatestResults) {
  library = mirvane::testing::RangeOfObjectHolding(reinterpret_cast<void*>(&Usc2ToUtf8));
  ASSERT_LT(library.start, library.end);

  const std::vector<std::string> texts = {"abc",
                                          "\\u4E2D\\u6587",
                                          "\xD6\xD0\xCE\xC4 text",
                                          "\\uD83D\\uDE00",
                                          "\\uZZZZ\\",
                                          "",
                                          "\x80 not GB2312",
                                          "\\uD800\\u00",
                                          std::string(300, 'x') + "\\u20AC"};
  const std::vector<std::u16string> units = {u"A\u4E2D",
                                             u"\u20AC\u00E9",
                                             u"\xD83D\xDE00 emoji",
                                             u"",
                                             std::u16string(200, u'\u4E2D'),
                                             u"back\\slash",
                                             u"\xDC00\u0000tail"};

  const auto calls = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (i % 2 == 0) {
        Usc2ToUtf8(texts[static_cast<std::size_t>(i / 2) % texts.size()].c_str());
      } else {
        const std::u16string& u = units[static_cast<std::size_t>(i / 2) % units.size()];
        Utf16ToUsc2(u.data(), static_cast<std::int32_t>(2 * u.size()));
      }
    }
  };
  // Both functions holding a result block, as after any call on text.
  const auto holdResults = [] {
    Usc2ToUtf8("first");
    Utf16ToUsc2(u"last", 8);
    return libraryBlocks.load();
  };
  calls(0, 20000);  // warm up the allocator and iconv's tables
  // The two results, the library's only blocks between calls.
  const std::int64_t held = holdResults();
  const long residentBefore = ResidentKiB();
  calls(20000, 1000000);
  const long residentAfter = ResidentKiB();

  EXPECT_EQ(holdResults(), held) << "blocks the library holds after a million more calls";
  Utf16ToUsc2(nullptr, 0);
  EXPECT_EQ(libraryBlocks.load(), held - 1) << "the encoder now holds the constant empty text";
  EXPECT_LT(residentAfter - residentBefore, 1024) << "resident memory grew by KiB";
}

}  // namespace
