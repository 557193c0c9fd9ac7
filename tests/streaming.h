// Streams fed an input in pieces, as the stream tests cut it.
#pragma once

#include <gtest/gtest.h>
#include <mirvane/codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "direct_iconv.h"
#include "random.h"

namespace mirvane::testing {

// What a stream gave for an input, all pieces of output put together.
template <class Output>
struct Streamed {
  Output output;
  std::optional<std::uint64_t> invalidAt;
  std::uint64_t faults = 0;
};

// The two forms a decoding stream gives.
struct InUtf8 {
  using Output = std::string;
  static std::string_view Write(DecodeStream& stream, std::string_view piece) {
    return stream.Write(piece);
  }
  static std::string_view Finish(DecodeStream& stream) { return stream.Finish(); }
};

struct InUtf16 {
  using Output = std::u16string;
  static std::u16string_view Write(DecodeStream& stream, std::string_view piece) {
    return stream.WriteUtf16(piece);
  }
  static std::u16string_view Finish(DecodeStream& stream) { return stream.FinishUtf16(); }
};

// Cuts at these offsets, in order: piece k runs from cut k - 1 to cut k.
using Cuts = std::vector<std::size_t>;

template <class Form = InUtf8>
inline Streamed<typename Form::Output> StreamDecoded(DecodeStream& stream, std::string_view input,
                                                     const Cuts& cuts) {
  Streamed<typename Form::Output> streamed;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    streamed.output += Form::Write(stream, input.substr(from, cut - from));
    from = cut;
  }
  streamed.output += Form::Write(stream, input.substr(from));
  streamed.output += Form::Finish(stream);
  streamed.invalidAt = stream.InvalidAt();
  streamed.faults = stream.Faults();
  return streamed;
}

// The UTF-16 of UTF-8, as iconv converts it.
inline std::u16string Utf16Of(std::string_view utf8) {
  static const DirectIconv toUtf16("UTF-8", "UTF-16LE");
  const DirectIconv::Answer answer = toUtf16.Ask(utf8);
  EXPECT_TRUE(answer.Converted()) << ::testing::PrintToString(std::string(utf8));
  std::u16string units;
  for (std::size_t k = 0; k + 1 < answer.bytes.size(); k += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(answer.bytes[k]) |
                                   static_cast<unsigned char>(answer.bytes[k + 1]) << 8);
  }
  return units;
}

// Pieces mostly short, now and then up to several decoder windows long.
inline Cuts RandomCuts(bench::Random& random, std::size_t size) {
  Cuts cuts;
  for (std::size_t at = 0;;) {
    const std::size_t most = random.Percent(80) ? 40 : 20000;
    at += 1 + random.Below(most);
    if (at >= size) return cuts;
    cuts.push_back(at);
  }
}

}  // namespace mirvane::testing
