// Eight threads, each with a codec of its own, convert thousands of random inputs at once, and
// every result is the one the exported functions give for the same input, worked out first on
// one thread. Run under ThreadSanitizer too, which finds any state the codecs share.
#include <gtest/gtest.h>
#include <mirvane.h>
#include <mirvane/codec.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"
#include "random_inputs.h"

namespace mirvane::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kInputsPerThread = 3000;

struct Work {
  std::vector<std::string> texts;
  std::vector<std::string> decoded;  // what Usc2ToUtf8 gave, without its four zero bytes
  std::vector<std::u16string> units;
  std::vector<std::string> encoded;  // what Utf16ToUsc2 gave
};

Work MakeWork(std::uint64_t seed) {
  bench::Random random(seed);
  Work work;
  for (int i = 0; i < kInputsPerThread; ++i) {
    work.texts.push_back(RandomEscapedText(random));
    const char* result = Usc2ToUtf8(work.texts.back().c_str());
    const ByteList bytes = DecodedBytes(result);
    work.decoded.emplace_back(bytes.begin(), bytes.end());

    const std::string utf16le = RandomUtf16Le(random);
    std::u16string units(utf16le.size() / 2, u'\0');
    std::memcpy(units.data(), utf16le.data(), 2 * units.size());
    work.units.push_back(units);
    work.encoded.emplace_back(
        Utf16ToUsc2(utf16le.data(), static_cast<std::int32_t>(utf16le.size())));
  }
  return work;
}

// How many results of one thread differ from the exported functions'.
int Mismatches(const Work& work) {
  Codec codec;
  int mismatches = 0;
  for (int i = 0; i < kInputsPerThread; ++i) {
    mismatches += codec.Decode(work.texts[i]).utf8.View() != work.decoded[i];
    mismatches += codec.Encode(work.units[i]).View() != work.encoded[i];
  }
  return mismatches;
}

TEST(ThreadsTest, CodecsOnEightThreadsGiveTheExportedFunctionsResults) {
  std::vector<Work> work;
  for (int t = 0; t < kThreads; ++t) work.push_back(MakeWork(1000 + t));

  std::vector<int> mismatches(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { mismatches[t] = Mismatches(work[t]); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace mirvane::testing
