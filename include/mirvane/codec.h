// Mirvane's C++ core: conversions between Unicode and escaped GB2312, 8-bit GB2312 (EUC-CN)
// text in which a UTF-16 code unit may stand as a backslash, the letter u and four hexadecimal
// digits. It keeps no global state: a Codec owns the conversions it keeps open, so a program
// that converts on several threads gives each thread a Codec of its own. Results are owned by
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
// The iconv conversions a Codec keeps open between calls, each opened at first use; 0 stands
// for one not opened yet.
struct Converters {
  std::uintptr_t handles[4] = {0, 0, 0, 0};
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
  Codec(Codec&& other) noexcept;
  Codec& operator=(Codec&& other) noexcept;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec();

  // Escaped GB2312 to UTF-8. Every \uXXXX (either case) becomes its code unit, a high- then a
  // low-surrogate escape one character; malformed escapes follow fixed rules (a backslash
  // before anything but u is dropped, an escape of 0 or of digits that are not all hexadecimal
  // loses its \u, a surrogate escape that forms no pair is dropped, an escape cut short by the
  // end stays as text). A zero byte is the character U+0000. Input that is not GB2312
  // throughout gives no UTF-8 and the offset of its first byte that is not.
  Decoded Decode(std::string_view escapedGb2312);

  // UTF-16 to escaped GB2312: every unit GB2312 holds as itself, every other unit, every
  // surrogate and the unit after a surrogate as \uXXXX with uppercase digits. A zero unit ends
  // the text. A backslash is written as itself.
  Text Encode(std::u16string_view units);

 private:
  detail::Converters converters_;
};

}  // namespace mirvane
