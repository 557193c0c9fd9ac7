// Many threads make the process's first conversions at the same moment, and every one of them
// gets every GB2312 character right both ways: the tables are filled once, by one of them, while
// the others wait. A program of its own, so that nothing has filled them before; run under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <mirvane/codec.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "direct_iconv.h"

namespace mirvane::testing {
namespace {

constexpr int kThreads = 8;

// Every character iconv takes for GB2312, as GB2312, and a unit it lacks, which is escaped.
struct AllOfGb2312 {
  std::string text;
  std::string utf8;
  std::u16string units;
};

// From iconv directly, which leaves the library's tables alone.
AllOfGb2312 AskIconv() {
  AllOfGb2312 all;
  const DirectIconv toUtf8("GB2312", "UTF-8");
  for (int pair = 0x8080; pair <= 0xFFFF; ++pair) {
    const std::string character = {static_cast<char>(pair >> 8), static_cast<char>(pair)};
    const DirectIconv::Answer answer = toUtf8.Ask(character);
    if (!answer.Converted()) continue;
    all.text += character;
    all.utf8 += answer.bytes;
  }
  const std::string utf16le = DirectIconv("GB2312", "UTF-16LE").Ask(all.text).bytes;
  all.units.assign(reinterpret_cast<const char16_t*>(utf16le.data()), utf16le.size() / 2);
  all.units += u'\u20AC';
  all.text += "\\u20AC";
  all.utf8 += "\xE2\x82\xAC";
  return all;
}

TEST(FirstCallTest, ThreadsCallingFirstAtOnceAllGetEveryCharacterRight) {
  const AllOfGb2312 all = AskIconv();
  ASSERT_GT(all.text.size(), 7000u * 2);
  std::atomic<int> arrived{0};
  std::vector<int> right(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      arrived.fetch_add(1);
      while (arrived.load() < kThreads) std::this_thread::yield();
      Codec codec;
      // Half of them start with each direction, so both kinds of first call meet.
      if (t % 2 == 0) {
        right[t] = codec.Decode(all.text).utf8.View() == all.utf8;
        right[t] += codec.Encode(all.units).View() == all.text;
      } else {
        right[t] = codec.Encode(all.units).View() == all.text;
        right[t] += codec.Decode(all.text).utf8.View() == all.utf8;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right, std::vector<int>(kThreads, 2));
}

}  // namespace
}  // namespace mirvane::testing
