// Loads the shared library as a host would, with dlopen, and proves that unloading it gives
// back everything it holds: both results exactly once and nothing when no function was called,
// whether the thread that called the functions unloads it or another does, with no conversion
// left open by the calls. The test replaces the C library's allocator
// entry points, and its iconv_open and iconv_close, to see what the library's own code asks of
// them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "library_range.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);

// The project builds with hidden visibility; these must reach the dynamic symbol table.
#define MIRVANE_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using Decode = const char* (*)(const char*);
using Encode = const char* (*)(const void*, std::int32_t);

// What the loaded library took and gave back.
mirvane::testing::AddressRange library;
std::int64_t liveBlocks = 0;  // taken from the allocator and not given back
void* released[64];
int releasedCount = 0;
int openConversions = 0;

bool FromLibrary(const void* caller) { return library.Holds(caller); }

}  // namespace

MIRVANE_INTERPOSE void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  if (block != nullptr && FromLibrary(__builtin_return_address(0))) ++liveBlocks;
  return block;
}

MIRVANE_INTERPOSE void* realloc(void* block, std::size_t size) {
  void* moved = __libc_realloc(block, size);
  if (block == nullptr && moved != nullptr && FromLibrary(__builtin_return_address(0))) {
    ++liveBlocks;
  }
  return moved;
}

MIRVANE_INTERPOSE void free(void* block) {
  if (block != nullptr && FromLibrary(__builtin_return_address(0))) {
    --liveBlocks;
    if (releasedCount < 64) released[releasedCount++] = block;
  }
  __libc_free(block);
}

// The C library's iconv descriptors live in its own memory, so they are counted here. A build
// with GNU libiconv inside the library never calls these; its descriptors are blocks above.
MIRVANE_INTERPOSE iconv_t iconv_open(const char* to, const char* from) {
  static const auto real =
      reinterpret_cast<iconv_t (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "iconv_open"));
  const iconv_t descriptor = real(to, from);
  if (descriptor != reinterpret_cast<iconv_t>(-1) && FromLibrary(__builtin_return_address(0))) {
    ++openConversions;
  }
  return descriptor;
}

MIRVANE_INTERPOSE int iconv_close(iconv_t descriptor) {
  static const auto real = reinterpret_cast<int (*)(iconv_t)>(dlsym(RTLD_NEXT, "iconv_close"));
  if (FromLibrary(__builtin_return_address(0))) --openConversions;
  return real(descriptor);
}

namespace {

enum class UnloadingThread { kCalling, kAnother };

class UnloadTest : public ::testing::TestWithParam<UnloadingThread> {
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
    liveBlocks = 0;
    openConversions = 0;
  }

  // Unloads the library on the thread the test names; gives how often each of `blocks` was
  // released meanwhile.
  std::vector<int> ReleasesDuringUnload(const std::vector<const void*>& blocks) {
    releasedCount = 0;
    int closed = -1;
    if (GetParam() == UnloadingThread::kCalling) {
      closed = dlclose(handle_);
    } else {
      std::thread([&] { closed = dlclose(handle_); }).join();
    }
    EXPECT_EQ(closed, 0);
    library = {};
    std::vector<int> releases;
    for (const void* block : blocks) {
      releases.push_back(static_cast<int>(std::count(released, released + releasedCount, block)));
    }
    return releases;
  }

  void* handle_ = nullptr;
  Decode decode_ = nullptr;
  Encode encode_ = nullptr;
};

TEST_P(UnloadTest, UnloadingReleasesBothResultsExactlyOnceAndLeavesNoConversionOpen) {
  const char* decoded = decode_("\\u4E2D\xD6\xD0");
  const char16_t euro[] = u"\u20AC";
  const char* encoded = encode_(euro, 2);
  ASSERT_STREQ(encoded, "\\u20AC");
  ASSERT_STREQ(decoded, "\xE4\xB8\xAD\xE4\xB8\xAD");
  // The GB2312 tables are filled through conversions closed as soon as they are filled.
  EXPECT_EQ(openConversions, 0) << "conversions left open between calls";
  EXPECT_EQ(ReleasesDuringUnload({decoded - 8, encoded}), (std::vector<int>{1, 1}));
  EXPECT_EQ(liveBlocks, 0) << "blocks the library took and kept after unloading";
}

TEST_P(UnloadTest, UnloadingWithoutCallsReleasesNothing) {
  ReleasesDuringUnload({});
  EXPECT_EQ(releasedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, UnloadTest,
                         ::testing::Values(UnloadingThread::kCalling, UnloadingThread::kAnother),
                         [](const ::testing::TestParamInfo<UnloadingThread>& info) {
                           return std::string(info.param == UnloadingThread::kCalling
                                                  ? "OnTheCallingThread"
                                                  : "OnAnotherThread");
                         });

}  // namespace
