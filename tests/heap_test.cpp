#include <gtest/gtest.h>

// A real refusal by the heap needs a limit on the address space, which the sanitizers' shadow
// memory does not survive.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <sys/resource.h>
#define MIRVANE_CAN_LIMIT_ADDRESS_SPACE 1
#else
#define MIRVANE_CAN_LIMIT_ADDRESS_SPACE 0
#endif

#include <mirvane/codec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/constant_pool.h"
#include "shell/heap.h"
#include "shell/platform.h"
#include "support.h"

namespace mirvane::testing {
namespace {

using HeapTest = Balanced;

#if MIRVANE_CAN_LIMIT_ADDRESS_SPACE
void AllocateUnderAddressSpaceLimit(std::int64_t size) {
  const rlimit limit{256 << 20, 256 << 20};
  setrlimit(RLIMIT_AS, &limit);
  AllocateBlock(size);
}
#endif

TEST_F(HeapTest, ReleasingTheAbsentValueOrAConstantDoesNothing) {
  const std::int64_t live = LiveBlockCount();
  for (int i = 0; i < 3; ++i) {
    ReleaseBlock(nullptr);
    ReleaseBlock(EmptyText());
    ReleaseBlock(EmptyBytes());
    ReleaseBlock(EscapeMarkUnits());
    ReleaseBlock(CrLfText());
  }
  EXPECT_EQ(LiveBlockCount(), live);
  EXPECT_STREQ(EmptyText(), "");
  EXPECT_EQ(BytesLength(EmptyBytes()), 0);
  EXPECT_EQ(Contents(EscapeMarkUnits()), Hex("00 5C 00 75"));
}

TEST_F(HeapTest, EveryConstantLiesInThePool) {
  for (const void* constant :
       {static_cast<const void*>(EmptyText()), static_cast<const void*>(Gb2312Name()),
        static_cast<const void*>(Utf16BeName()), static_cast<const void*>(Utf8Name()),
        static_cast<const void*>(CrLfText()), static_cast<const void*>(EmptyBytes()),
        static_cast<const void*>(BackslashUnit()), static_cast<const void*>(LetterUUnit()),
        static_cast<const void*>(EscapeMarkUnits()), static_cast<const void*>(TerminatorUnit()),
        static_cast<const void*>(EscapeMarkBytes())}) {
    EXPECT_TRUE(IsInConstantPool(constant));
  }
  const OwnedText heap = CopyText(EmptyText());
  EXPECT_FALSE(IsInConstantPool(heap.Get()));
  EXPECT_STREQ(Utf16BeName(), "UTF-16BE");
  EXPECT_EQ(Contents(EscapeMarkBytes()), Hex("5C 75"));
}

TEST_F(HeapTest, OwnersReleaseExactlyOnce) {
  const std::int64_t live = LiveBlockCount();
  {
    OwnedBytes first = Buffer(Hex("01"));
    OwnedBytes second = std::move(first);
    EXPECT_EQ(LiveBlockCount(), live + 1);
    second = Buffer(Hex("02"));  // the old block goes back at once
    EXPECT_EQ(LiveBlockCount(), live + 1);
  }
  EXPECT_EQ(LiveBlockCount(), live);
}

TEST(HeapDeathTest, ARefusedAllocationEndsTheProcessNamingItsSize) {
  // Sizes no block can have are never asked of the heap, and the report says so.
  EXPECT_EXIT(
      AllocateBlock(-5), ::testing::ExitedWithCode(kFatalExitCode),
      "fatal error.*\nNo block of -5 bytes can be made: a block holds 0 to 2147483647 bytes");
  EXPECT_EXIT(AllocateBlock(std::int64_t{1} << 31), ::testing::ExitedWithCode(kFatalExitCode),
              "No block of 2147483648 bytes can be made");
#if MIRVANE_CAN_LIMIT_ADDRESS_SPACE
  // A request the heap itself turns down, not one the library refuses to make.
  EXPECT_EXIT(AllocateUnderAddressSpaceLimit(1 << 30), ::testing::ExitedWithCode(kFatalExitCode),
              "Could not allocate 1073741824 bytes");
#endif
}

void ReportAsProgram(const char* report) noexcept { std::fprintf(stderr, "program: %s\n", report); }

void ReportAndExit(const char* report) noexcept {
  ReportAsProgram(report);
  std::_Exit(3);
}

// A program's own report takes the place of the library's, which then ends the process as
// before, unless the program's report has ended it.
TEST(HeapDeathTest, AProgramsFatalReportTakesThePlaceOfTheLibrarys) {
  EXPECT_EXIT((SetFatalReport(ReportAsProgram), AllocateBlock(-5)),
              ::testing::ExitedWithCode(kFatalExitCode),
              "^program: Mirvane met a fatal error\\.\nNo block of -5 bytes can be made: a block "
              "holds 0 to 2147483647 bytes\\.\n$");
  EXPECT_EXIT((SetFatalReport(ReportAndExit), AllocateBlock(-5)), ::testing::ExitedWithCode(3),
              "^program: Mirvane met a fatal error");
}

// The heap hands a large block's pages back to the system when it is freed; the platform keeps
// the last one released for the next large block instead, so that a host calling with large
// texts again and again writes its results into pages it already has. (Where the system may
// take a kept block's pages back under memory pressure, its bytes are not kept, only its place.)
TEST(PlatformHeapTest, ALargeBlockReleasedServesTheNextOne) {
  constexpr std::size_t kSize = 16 << 20;
  auto* block = static_cast<unsigned char*>(platform::HeapAllocate(kSize));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, kSize);
  platform::HeapRelease(block);
  // A little smaller, as a shorter text's result is: the kept block serves it where it stands.
  auto* again = static_cast<unsigned char*>(platform::HeapAllocate(kSize - 4096));
  EXPECT_EQ(again, block);
  std::memset(again, 0x5A, kSize - 4096);
  // Larger than the kept block: a block of that size all the same.
  platform::HeapRelease(again);
  auto* larger = static_cast<unsigned char*>(platform::HeapAllocate(2 * kSize));
  ASSERT_NE(larger, nullptr);
  larger[2 * kSize - 1] = 1;
  platform::HeapRelease(larger);
  platform::ReleaseKeptBlock();
}

}  // namespace
}  // namespace mirvane::testing
