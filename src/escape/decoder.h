// The escape decoder: escaped GB2312 text to UTF-8 or UTF-16.
#pragma once

#include <mirvane/codec.h>

#include <cstdint>
#include <string_view>

#include "values/block_writer.h"
#include "values/counted_bytes.h"

namespace mirvane {

struct DecodedText {
  OwnedBytes utf8;         // the UTF-8 followed by four zero bytes; never absent
  std::int64_t invalidAt;  // the offset of the first fault, or -1
  std::int64_t faults;     // how many faults, up to the first when strict
};

// How far decoding a piece of text went.
struct DecodedPiece {
  std::int64_t stop;       // every byte before it is decoded; from it on, nothing
  std::int64_t invalidAt;  // the offset of the first byte that is not GB2312 (and stop), or -1
};

// What the decoder writes: UTF-8, or UTF-16 code units in the machine's byte order.
enum class DecodedForm { kUtf8, kUtf16 };  // declared in mirvane/codec.h too

// Decodes `text` in `form` onto the end of `output`. With `last` the text ends with it, and the
// rules for the end of a text apply; otherwise more of it follows, and the walk stops at the
// first byte whose outcome depends on what follows (at most kDecoderMostHeld bytes before the
// end). At a byte that is not GB2312 the walk stops; what the text before it gives stays. The
// two forms hold the same characters. With `faultsLikely`, as after a first fault, the walk
// looks for faults as it goes rather than over its whole output once at the end, which would
// walk the rest of the text again at each fault.
DecodedPiece DecodeOnto(BlockWriter& output, std::string_view text, bool last,
                        DecodedForm form = DecodedForm::kUtf8, bool faultsLikely = false);

// The text as UTF-8 followed by four zero bytes. Every well-formed escape (backslash, u, four
// hexadecimal digits) becomes the code unit it denotes, a high-surrogate escape followed at
// once by a low-surrogate escape becomes one character, and malformed escapes follow fixed
// rules. Strict, a text that is not valid GB2312 throughout gives the four zero bytes alone;
// the other modes of `options` replace or leave out each fault. The text is read where it
// stands.
DecodedText DecodeEscapes(std::string_view text, const DecodeOptions& options = {});

// The most bytes before the end of a text that wait for what follows: a surrogate escape and
// its partner's backslash, u and three digits, each digit possibly a double-byte character.
inline constexpr std::int64_t kDecoderMostHeld = 15;

// The most text the decoder converts at once, so that its room is checked once for that much.
inline constexpr std::int64_t kDecoderTextChunk = 4096;

}  // namespace mirvane
