// Helpers the library's own tests share: building values from hexadecimal, reading them back,
// and a fixture that checks every block taken is given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_support.h"
#include "shell/heap.h"
#include "values/counted_bytes.h"
#include "values/heap_text.h"

namespace mirvane::testing {

// The buffer's bytes; {} for every empty form.
ByteList Contents(const CountedBytes* bytes);

// The text's bytes before its zero; "" for every empty form.
std::string Characters(const char* text);

OwnedBytes Buffer(const ByteList& bytes);
OwnedText Text(const std::string& characters);

// What one conversion, opened and closed for it, gives.
struct Outcome {
  ByteList bytes;
  bool succeeded;
};
Outcome Convert(const char* source, const char* target, const ByteList& input);

// How a process that met a fatal error of the library ends, as the test harness sees it.
#if defined(_WIN32)
inline constexpr int kFatalExitCode = -1;
#else
inline constexpr int kFatalExitCode = 255;
#endif

// The three forms of an empty buffer: absent, the pool's constant, a heap block of length 0.
std::vector<CountedBytes*> EmptyBuffers(std::vector<OwnedBytes>& keep);

// The three forms of an empty text: absent, the pool's constant, a heap block of just 0.
std::vector<char*> EmptyTexts(std::vector<OwnedText>& keep);

// Fails the test when it ends with a different number of live heap blocks than it began.
class Balanced : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(LiveBlockCount(), start_) << "blocks leaked or released twice";
  }

 private:
  std::int64_t start_ = LiveBlockCount();
};

}  // namespace mirvane::testing
