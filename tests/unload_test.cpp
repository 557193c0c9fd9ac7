// Loads the shared library as a host would, with dlopen, and proves that unloading it releases
// both results exactly once, and nothing when no function was called. The test replaces the C
// library's free to see which blocks the library gives back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "library_range.h"

extern "C" void __libc_free(void* block);

namespace {

using Decode = const char* (*)(const char*);
using Encode = const char* (*)(const void*, std::int32_t);

// Frees called from the loaded library are recorded.
mirvane::testing::AddressRange library;
void* released[64];
int releasedCount = 0;

}  // namespace

extern "C" void free(void* block) {
  if (block != nullptr && library.Holds(__builtin_return_address(0)) && releasedCount < 64) {
    released[releasedCount++] = block;
  }
  __libc_free(block);
}

namespace {

class UnloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(MIRVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    decode_ = reinterpret_cast<Decode>(dlsym(handle_, "Usc2ToUtf8"));
    encode_ = reinterpret_cast<Encode>(dlsym(handle_, "Utf16ToUsc2"));
    ASSERT_NE(decode_, nullptr);
    ASSERT_NE(encode_, nullptr);
    library = mirvane::testing::RangeOfObjectHolding(reinterpret_cast<void*>(decode_));
    ASSERT_LT(library.start, library.end);
    releasedCount = 0;
  }

  // Counts how often `block` was released while the library was unloaded.
  int ReleasesDuringUnload(const std::vector<const void*>& blocks) {
    releasedCount = 0;
    EXPECT_EQ(dlclose(handle_), 0);
    library = {};
    int matches = 0;
    for (int i = 0; i < releasedCount; ++i) {
      matches += static_cast<int>(std::count(blocks.begin(), blocks.end(), released[i]));
    }
    EXPECT_EQ(releasedCount, matches) << "the library released blocks it never handed out";
    return matches;
  }

  void* handle_ = nullptr;
  Decode decode_ = nullptr;
  Encode encode_ = nullptr;
};

TEST_F(UnloadTest, UnloadingReleasesBothResultsExactlyOnce) {
  const char* decoded = decode_("\\u4E2D");
  const char16_t euro[] = u"\u20AC";
  const char* encoded = encode_(euro, 2);
  ASSERT_STREQ(encoded, "\\u20AC");
  const void* decodedBlock = decoded - 8;
  EXPECT_EQ(ReleasesDuringUnload({decodedBlock, encoded}), 2);
  EXPECT_EQ(std::count(released, released + releasedCount, decodedBlock), 1);
  EXPECT_EQ(std::count(released, released + releasedCount, encoded), 1);
}

TEST_F(UnloadTest, UnloadingWithoutCallsReleasesNothing) {
  EXPECT_EQ(ReleasesDuringUnload({}), 0);
  EXPECT_EQ(releasedCount, 0);
}

}  // namespace
