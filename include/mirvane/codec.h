// Mirvane's C++ core: conversions between Unicode and escaped GB2312, 8-bit GB2312 (EUC-CN)
// text in which a UTF-16 code unit may stand as a backslash, the letter u and four hexadecimal
// digits. Its global state is a pair of GB2312 tables, filled from iconv's answers at the first
// call in the process and safe from any thread, and the fatal report a program may set. A Codec
// holds nothing between calls; a stream holds one input's state, so a program that converts on
// several threads gives each thread streams of its own. Results are owned by the caller, and
// nothing throws: input the format cannot carry is a result, not an error. Two conditions are
// fatal, memory running out and iconv refusing the conversions the tables are filled from
// (which ReadyToDecode and ReadyToEncode let a program find out first, as an error); both
// report and end the process as the C library does (mirvane.h), or through the program's own
// report (SetFatalReport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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

// What a decoding does at a fault: a byte that is not GB2312 where it stands (a lead byte cut
// short by the end of the input among them), or a zero byte where zero bytes are faults. A
// fault is always one byte. The text before it ends there, read by the rules for the end of a
// text (so an escape cut short by a fault stays as text), and a new text begins after it.
enum class Errors {
  kStrict,   // the input is refused at its first fault: nothing after it is decoded
  kReplace,  // each fault becomes U+FFFD, and decoding goes on with the next byte
  kIgnore,   // each fault is left out, and decoding goes on with the next byte
};

struct DecodeOptions {
  Errors errors = Errors::kStrict;
  // Whether a zero byte is a fault, as it is for a program that hands the text on as a C
  // string, where a zero would end it; otherwise it is the character U+0000.
  bool zeroByteIsFault = false;
};

// What Codec::Decode gives: the UTF-8, and where the input stops being GB2312.
struct Decoded {
  Text utf8;                               // empty when a strict decoding met a fault
  std::optional<std::uint64_t> invalidAt;  // the offset of the first fault
  std::uint64_t faults = 0;                // how many faults, up to the first when strict

  // Whether the input held no fault.
  explicit operator bool() const noexcept { return !invalidAt.has_value(); }
};

// Why the tables of one direction cannot be filled now: iconv refused to open the conversion
// they are asked from, for want of a file descriptor or of memory, say.
struct TablesUnavailable {
  int errorNumber;    // the system's error number (errno) for the refusal
  char message[160];  // "cannot open iconv's conversion from GB2312 to UTF-8: Too many open files"
};

// Fills the tables that decoding (encoding) reads, unless they are filled, and gives why they
// cannot be. Once filled they stay filled; after a refusal the next call, of these or of a
// conversion, tries again. A conversion whose tables cannot be filled is fatal, so a program
// that would rather report it as an error calls the one it needs first.
std::optional<TablesUnavailable> ReadyToDecode() noexcept;
std::optional<TablesUnavailable> ReadyToEncode() noexcept;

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

// What a stream knows of its input: handed over when the stream moves, which leaves the
// moved-from stream a new one, as it was before its first Write.
template <typename State>
class InputState {
 public:
  InputState() noexcept = default;
  InputState(InputState&& other) noexcept : state_(std::exchange(other.state_, State{})) {}
  InputState& operator=(InputState&& other) noexcept {
    state_ = std::exchange(other.state_, State{});
    return *this;
  }

  State& operator*() noexcept { return state_; }
  const State* operator->() const noexcept { return &state_; }

 private:
  State state_;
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
  // byte is the character U+0000 unless `options` makes it a fault. Strict, input that is not
  // GB2312 throughout gives no UTF-8 and the offset of its first fault; the other modes give
  // the UTF-8 of it all, every fault replaced or left out. Under kReplace a fault gives three
  // bytes, so there inputs up to kMaxDecodeBytes / 2 always convert.
  Decoded Decode(std::string_view escapedGb2312, DecodeOptions options = {});

  // UTF-16 to escaped GB2312: every unit GB2312 holds as itself, every other unit, every
  // surrogate and the unit after a surrogate as \uXXXX with uppercase digits. A zero unit ends
  // the text, except right after a surrogate, where it is escaped as its partner. A backslash
  // is written as itself.
  Text Encode(std::u16string_view units);
};

enum class DecodedForm;    // the core's own
struct DecodedWithFaults;  // the core's own

// Codec::Decode for an input that comes in pieces, in memory that does not grow with it. The
// outputs of Write and Finish, put together, are exactly Decode's UTF-8 of the whole input,
// however it is cut.
class DecodeStream {
 public:
  // The most input bytes a stream holds back between pieces: an escape, a pair of surrogate
  // escapes or a double-byte character not yet complete.
  static constexpr std::size_t kMaxHeldBytes = 16;

  DecodeStream() noexcept = default;
  explicit DecodeStream(DecodeOptions options) noexcept : options_(options) {}
  DecodeStream(DecodeStream&& other) noexcept = default;
  DecodeStream& operator=(DecodeStream&& other) noexcept = default;
  DecodeStream(const DecodeStream&) = delete;
  DecodeStream& operator=(const DecodeStream&) = delete;
  ~DecodeStream() = default;

  // Takes the next piece of the input (any size, empty included) and gives the UTF-8 that is
  // now final, valid until the next call. Strict, once a fault is met, gives nothing.
  std::string_view Write(std::string_view piece);

  // Ends the input: gives the rest, the held-back bytes read by the rules for the end of a
  // text. InvalidAt and the stream's truth stay those of the ended input until the next Write,
  // which starts a new input; Finish again before then gives nothing and changes nothing.
  std::string_view Finish();

  // Write and Finish giving UTF-16 code units in place of UTF-8: the same characters, never a
  // surrogate without its partner. The input and the stream's state are the same whichever
  // form a call gives, so calls of the two forms may follow one another on one input.
  std::u16string_view WriteUtf16(std::string_view piece);
  std::u16string_view FinishUtf16();

  // The offset, from the start of the input, of its first fault. Strict, what the stream gave
  // before it is the UTF-8 of the text before it, which Decode gives none of.
  std::optional<std::uint64_t> InvalidAt() const noexcept;
  // Whether the input has held no fault so far: strict, whether the stream still decodes.
  explicit operator bool() const noexcept { return state_->invalidAt < 0; }
  // How many faults the input has held so far, up to the first when strict.
  std::uint64_t Faults() const noexcept { return state_->faults; }

  // The bytes held back after the last Write, not yet decoded: a new stream with the same
  // options, written them, goes on exactly as this one does. Empty once a strict stream has
  // met a fault, and after Finish.
  std::string_view Held() const noexcept;

 private:
  struct State {
    unsigned char held[kMaxHeldBytes] = {};
    std::size_t heldSize = 0;
    std::uint64_t heldAt = 0;  // the input offset of the first held-back byte
    std::int64_t invalidAt = -1;
    std::uint64_t faults = 0;
    bool finished = false;
  };

  void Hold(const char* bytes, std::size_t size, std::uint64_t at);
  bool Refused() const noexcept;
  // Takes the faults a walk of the input from offset `walkedAt` on met.
  void Count(const DecodedWithFaults& walked, std::uint64_t walkedAt);
  // Write and Finish in `form`, giving the bytes of what they write.
  std::string_view WriteIn(DecodedForm form, std::string_view piece);
  std::string_view FinishIn(DecodedForm form);

  DecodeOptions options_;
  detail::OutputBlock output_;
  detail::InputState<State> state_;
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

  // Ends the input: gives the rest (a held-back surrogate's escape). Ended stays that of the
  // ended input until the next Write, which starts a new input; Finish again before then gives
  // nothing and changes nothing.
  std::string_view Finish();

  // Whether a zero unit has ended the text.
  bool Ended() const noexcept { return state_->ended; }

 private:
  struct State {
    char16_t held = 0;
    bool holding = false;
    bool ended = false;
    bool finished = false;
  };

  detail::OutputBlock output_;
  detail::InputState<State> state_;
};

// A program's own report of a fatal condition, in place of the library's (standard error on
// Linux, a message box on Windows): called once, on the thread that met the condition, with the
// library's report, lines without a line break at the end. The heap may be what failed, so it
// should allocate nothing. The process ends with exit code -1 once it returns, if it has not
// ended the process itself.
using FatalReport = void (*)(const char* report) noexcept;

// Makes `report` the process's fatal report; null makes the library's own the report again.
void SetFatalReport(FatalReport report) noexcept;

}  // namespace mirvane
