// The C++ core's types over the decoder and the encoder: the same code the exported functions
// call, with the results handed to the caller instead of kept in slots.
#include <mirvane/codec.h>

#include <utility>

#include "escape/converters.h"
#include "escape/decoder.h"
#include "escape/encoder.h"
#include "shell/heap.h"

namespace mirvane {

Text::Text(Text&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      data_(std::exchange(other.data_, "")),
      size_(std::exchange(other.size_, 0)) {}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    ReleaseBlock(block_);
    block_ = std::exchange(other.block_, nullptr);
    data_ = std::exchange(other.data_, "");
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Text::~Text() { ReleaseBlock(block_); }

Codec::Codec(Codec&& other) noexcept : converters_(std::exchange(other.converters_, {})) {}

Codec& Codec::operator=(Codec&& other) noexcept {
  if (this != &other) {
    CloseConverters(converters_);
    converters_ = std::exchange(other.converters_, {});
  }
  return *this;
}

Codec::~Codec() { CloseConverters(converters_); }

Decoded Codec::Decode(std::string_view escapedGb2312) {
  DecodedText decoded = DecodeEscapes(converters_, escapedGb2312);
  CountedBytes* block = decoded.utf8.Release();
  const auto* utf8 = reinterpret_cast<const char*>(BytesData(block));
  Text text(block, utf8, static_cast<std::size_t>(BytesLength(block) - 4));
  if (decoded.invalidAt < 0) return {std::move(text), std::nullopt};
  return {std::move(text), static_cast<std::size_t>(decoded.invalidAt)};
}

Text Codec::Encode(std::u16string_view units) {
  char* text =
      EncodeEscapes(converters_, units.data(), static_cast<std::int64_t>(units.size())).Release();
  return Text(text, text, static_cast<std::size_t>(TextLength(text)));
}

}  // namespace mirvane
