// Mirvane's C++ core: conversions between Unicode and escaped GB2312, 8-bit GB2312 (EUC-CN)
// text in which a UTF-16 code unit may stand as a backslash, the letter u and four hexadecimal
// digits. Its one global state is a pair of GB2312 tables filled from iconv's answers at the
// first call in the process, safe from any thread; a program that converts on several threads
// gives each thread a Codec or stream of its own. Results are owned by
// the caller, and nothing throws: input the format cannot carry is a result, not an error.
// The one fatal condition is memory running out, which reports and ends the process as the C
// library does (mirvane.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane {

// Bytes a Codec gave, owned and move-only. A zero byte follows them in memory, so Data() is
// also a C string; a moved-from or default Text is empty.
class Text {
 public:
  Text() noexcept = default;
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  std::string_view View() const noexcept { return {data_, size_}; }
  const char* Data() const noexcept { return data_; }
  std::size_t Size() const noexcept { return size_; }
  bool Empty() const noexcept { return size_ == 0; }

 private:
  friend class Codec;
  Text(void* block, const char* data, std::size_t size) noexcept
      : block_(block), data_(data), size_(size) {}

  void* block_ = nullptr;  // the library's block holding the bytes
  const char* data_ = "";
  std::size_t size_ = 0;
};

// What Codec::Decode gives: the UTF-8, or where the input stops being GB2312.
struct Decoded {
  Text utf8;                             // empty when the input is not GB2312 throughout
  std::optional<std::size_t> invalidAt;  // the offset of the first byte that is not GB2312

  explicit operator bool() const noexcept { return !invalidAt.has_value(); }
};

namespace detail {
// A stream's output block, kept from one piece to the next so that a stream allocates only
// when a piece needs more room than any before.
struct OutputBlock {
  OutputBlock() noexcept = default;
  OutputBlock(OutputBlock&& other) noexcept;
  OutputBlock& operator=(OutputBlock&& other) noexcept;
  ~OutputBlock();

  void* block = nullptr;
  std::int64_t capacity = 0;
};
}  // namespace detail

class Codec {
 public:
  // The longest inputs each conversion takes: its result then always fits the 2 GiB a result
  // can hold. A longer input may need more, and a result that cannot be had is fatal, as
  // memory running out is.
  static constexpr std::size_t kMaxDecodeBytes = std::size_t{1} << 30;
  static constexpr std::size_t kMaxEncodeUnits = std::size_t{1} << 28;

  Codec() noexcept = default;
  Codec(Codec&& other) noexcept = default;
  Codec& operator=(Codec&& other) noexcept = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() = default;

  // Escaped GB2312 to UTF-8. Every \uXXXX (either case) becomes its code unit, a high- then a
  // low-surrogate escape one character. Malformed escapes follow fixed rules: a backslash
  // before anything but u is dropped, unless it or the character after it is the last; an
  // escape of 0 or of digits that are not all hexadecimal loses its \u; a surrogate escape that
  // forms no pair is dropped, unless fewer than two characters follow it; an escape cut short
  // by the end, or a surrogate escape whose partner is, stays as text with the rest. A zero
  // byte is the character U+0000. Input that is not GB2312 throughout gives no UTF-8 and the
  // offset of its first byte that is not.
  Decoded Decode(std::string_view escapedGb2312);

  // UTF-16 to escaped GB2312: every unit GB2312 holds as itself, every other unit, every
  // surrogate and the unit after a surrogate as \uXXXX with uppercase digits. A zero unit ends
  // the text, except right after a surrogate, where it is escaped as its partner. A backslash
  // is written as itself.
  Text Encode(std::u16string_view units);
};

// Codec::Decode for an input that comes in pieces, in memory that does not grow with it. The
// outputs of Write and Finish, put together, are exactly Decode's UTF-8 of the whole input,
// however it is cut.
class DecodeStream {
 public:
  // The most input bytes a stream holds back between pieces: an escape, a pair of surrogate
  // escapes or a double-byte character not yet complete.
  static constexpr std::size_t kMaxHeldBytes = 16;

  DecodeStream() noexcept = default;
  DecodeStream(DecodeStream&& other) noexcept = default;
  DecodeStream& operator=(DecodeStream&& other) noexcept = default;
  DecodeStream(const DecodeStream&) = delete;
  DecodeStream& operator=(const DecodeStream&) = delete;
  ~DecodeStream() = default;

  // Takes the next piece of the input (any size, empty included) and gives the UTF-8 that is
  // now final, valid until the next call. Once a byte that is not GB2312 is met, gives nothing.
  std::string_view Write(std::string_view piece);

  // Ends the input: gives the rest, the held-back bytes read by the rules for the end of a
  // text. The next Write starts a new input.
  std::string_view Finish();

  // The offset, from the start of the input, of its first byte that is not GB2312. What the
  // stream gave before it is the UTF-8 of the text before it; Decode gives none of it.
  std::optional<std::size_t> InvalidAt() const noexcept;
  explicit operator bool() const noexcept { return invalidAt_ < 0; }

  // The bytes held back after the last Write, not yet decoded: a new stream written them
  // goes on exactly as this one does. Empty once a byte that is not GB2312 is met, and after
  // Finish.
  std::string_view Held() const noexcept;

 private:
  void StartIfFinished();
  void Hold(const char* bytes, std::size_t size, std::uint64_t at);

  detail::OutputBlock output_;
  unsigned char held_[kMaxHeldBytes] = {};
  std::size_t heldSize_ = 0;
  std::uint64_t heldAt_ = 0;  // the input offset of the first held-back byte
  std::int64_t invalidAt_ = -1;
  bool finished_ = false;
};

// Codec::Encode for units that come in pieces, in memory that does not grow with them. The
// outputs of Write and Finish, put together, are exactly Encode's text of all the units,
// however they are cut.
class EncodeStream {
 public:
  EncodeStream() noexcept = default;
  EncodeStream(EncodeStream&& other) noexcept = default;
  EncodeStream& operator=(EncodeStream&& other) noexcept = default;
  EncodeStream(const EncodeStream&) = delete;
  EncodeStream& operator=(const EncodeStream&) = delete;
  ~EncodeStream() = default;

  // Takes the next units (any number, none included) and gives the text that is now final,
  // valid until the next call. A surrogate at the end is held back until its partner comes.
  // A zero unit ends the text (unless it is a surrogate's partner): it and every unit after it
  // give nothing.
  std::string_view Write(std::u16string_view units);

  // Ends the input: gives the rest (a held-back surrogate's escape). The next Write starts a
  // new input.
  std::string_view Finish();

  // Whether a zero unit has ended the text.
  bool Ended() const noexcept { return ended_; }

 private:
  void StartIfFinished();

  detail::OutputBlock output_;
  char16_t held_ = 0;
  bool holding_ = false;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace mirvane
