#include "unit_readers.h"

#include <algorithm>
#include <cstring>

#include "shell/simd.h"
#include "short_sequences.h"

namespace mirvane::tool {
namespace {

Fault InvalidUtf8At(std::uint64_t at) { return Fault{at, "invalid UTF-8"}; }
Fault ZeroByteAt(std::uint64_t at) { return ZeroAt(at, "a zero byte"); }
Fault ZeroUnitAt(std::uint64_t at) { return ZeroAt(at, "a zero code unit"); }
Fault OddByteAt(std::uint64_t at) {
  return Fault{at, "an odd last byte, which is no UTF-16 code unit"};
}

// What ReadSequence gives besides a length: the bytes begin a sequence that the block does not
// finish. Less than it, the bytes are not UTF-8.
constexpr int kShort = 0;

// The length of the multi-byte UTF-8 sequence at `p`, of which `available` bytes are there,
// its units (UnitsOf the length) written at `out`; or kShort; or, negated, the length of its
// maximal subpart when it is ill-formed: the bytes up to the first that cannot continue it, or
// the lead alone when it is none. The ranges of the second byte exclude overlong forms,
// surrogates and values beyond U+10FFFF.
int ReadSequence(const unsigned char* p, std::size_t available, char16_t* out) {
  const unsigned lead = p[0];
  unsigned low = 0x80, high = 0xBF;
  std::size_t length = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return -1;
  }
  const std::size_t there = std::min(available, length);
  for (std::size_t k = 1; k < there; ++k) {
    const unsigned next = p[k];
    if (next < low || next > high) return -static_cast<int>(k);
    low = 0x80, high = 0xBF;
    c = (c << 6) | (next & 0x3F);
  }
  if (there < length) return kShort;
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
  } else {
    out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  return static_cast<int>(length);
}

// The units a sequence of `length` bytes gives: a surrogate pair for four.
std::size_t UnitsOf(int length) { return length == 4 ? 2 : 1; }

// Sixteen bytes, and eight units, as vectors: GCC and Clang turn the operations on them into
// SIMD instructions where the processor has them. They pass by reference only: by value,
// their calling convention on 32-bit x86 depends on whether SSE is enabled.
using SixteenBytes = std::uint8_t __attribute__((vector_size(16)));
using EightBytes = std::uint8_t __attribute__((vector_size(8)));
using EightUnits = std::uint16_t __attribute__((vector_size(16)));

// Whether all sixteen bytes at `p` are ASCII other than zero: 1 to 0x7F, which less one are
// below 0x7F.
[[gnu::always_inline]] inline bool PlainAscii(const unsigned char* p) {
  SixteenBytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const SixteenBytes below = bytes - 1 >= 0x7F;
  std::uint64_t halves[2];
  std::memcpy(halves, &below, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// The eight bytes at `p` as units at `out`.
[[gnu::always_inline]] inline void WidenEight(const unsigned char* p, char16_t* out) {
  EightBytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const EightUnits units = __builtin_convertvector(bytes, EightUnits);
  std::memcpy(out, &units, sizeof units);
}

// The length of the run of ASCII other than zero at `p`, of `n` bytes, and its units at `out`.
[[gnu::always_inline]] inline std::size_t AsciiRun(const unsigned char* p, std::size_t n,
                                                   char16_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= n && PlainAscii(p + i); i += 16) {
    WidenEight(p + i, out + i);
    WidenEight(p + i + 8, out + i + 8);
  }
  for (; i < n && p[i] - 1u < 0x7Fu; ++i) out[i] = p[i];
  return i;
}

#if defined(MIRVANE_X86_LEVELS) && !defined(__SSE2__)
// 32-bit x86 builds leave SSE2 out of their own code: the same run compiled with it, for the
// processors that have it.
#define MIRVANE_ASCII_RUN_WITH_SSE2 1
MIRVANE_TARGET_SSE2 std::size_t AsciiRunWithSse2(const unsigned char* p, std::size_t n,
                                                 char16_t* out) {
  return AsciiRun(p, n, out);
}
#endif

std::size_t ReadAsciiRun(const unsigned char* p, std::size_t n, char16_t* out) {
#ifdef MIRVANE_ASCII_RUN_WITH_SSE2
  if (ActiveSimdLevel() >= SimdLevel::kSse2) return AsciiRunWithSse2(p, n, out);
#endif
  return AsciiRun(p, n, out);
}

// The three bytes at `p` as one word, the first lowest.
std::uint32_t ThreeBytes(const unsigned char* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16;
}

// The length of the run of three-byte sequences at `p`, of `n` bytes, and their units at
// `out`. Each is checked as one word: a lead 1110xxxx and two continuations 10xxxxxx, whose
// character is neither overlong (below U+0800) nor a surrogate, as the second byte's bounds
// for the leads E0 and ED have it.
std::size_t ReadThreeByteRun(const unsigned char* p, std::size_t n, char16_t* out) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, ++out) {
    const std::uint32_t word = ThreeBytes(p + i);
    const std::uint32_t c = (word & 0x0F) << 12 | (word & 0x3F00) >> 2 | (word & 0x3F0000) >> 16;
    if ((word & 0xC0C0F0) != 0x8080E0 || c < 0x800 || (c & 0xF800) == 0xD800) break;
    *out = static_cast<char16_t>(c);
  }
  return i;
}

bool Continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void ReserveUnits(std::vector<char16_t>& units, std::size_t count) {
  if (units.size() < count) units.resize(count);
}

}  // namespace

bool FaultKeeper::Take(std::uint64_t at, Fault (*refusal)(std::uint64_t at), char16_t*& out) {
  if (errors_ == Errors::kStrict) {
    refusal_ = refusal(at);
    return false;
  }
  faults_.Add({1, 0}, at);
  if (errors_ == Errors::kReplace) *out++ = u'\uFFFD';
  return true;
}

void FaultKeeper::Start() {
  if (!ended_) return;
  ended_ = false;
  faults_ = {};
}

std::size_t Utf8Reader::CompleteHeld(std::string_view block, char16_t*& out) {
  unsigned char joined[8];
  std::memcpy(joined, held_, heldSize_);
  const std::size_t taken = std::min(sizeof held_ - heldSize_, block.size());
  std::memcpy(joined + heldSize_, block.data(), taken);
  const int length = ReadSequence(joined, heldSize_ + taken, out);
  if (length < kShort) {  // its maximal subpart is the held bytes and some of the block's
    const std::size_t used = static_cast<std::size_t>(-length) - heldSize_;
    const std::uint64_t at = offset_ - heldSize_;
    heldSize_ = 0;
    return faults_.Take(at, InvalidUtf8At, out) ? used : 0;
  }
  if (length == kShort) {  // the whole block, too short to finish the sequence
    std::memcpy(held_ + heldSize_, block.data(), taken);
    heldSize_ += taken;
    return taken;
  }
  const std::size_t used = static_cast<std::size_t>(length) - heldSize_;
  heldSize_ = 0;
  out += UnitsOf(length);
  return used;
}

std::u16string_view Utf8Reader::Read(std::string_view block) {
  faults_.Start();
  if (Refusal()) return {};
  // Each byte gives at most one unit, but a held-back four-byte sequence two for its last.
  ReserveUnits(units_, block.size() + 2);
  char16_t* out = units_.data();
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  std::size_t i = 0;
  if (heldSize_ != 0) {
    char16_t* after =
        out;  // so that `out` itself, never passed on by reference, stays in a register
    i = CompleteHeld(block, after);
    out = after;
  }
  if (Refusal()) return {};
  while (i < n && heldSize_ == 0) {
    const ShortSequenceRun vectored = ReadShortSequenceRun(p + i, n - i, out);
    i += vectored.bytes, out += vectored.units;
    if (i == n) break;
    const unsigned lead = p[i];
    if (lead < 0x80) {
      const std::size_t run = ReadAsciiRun(p + i, n - i, out);
      out += run, i += run;
      if (i < n && p[i] == 0) {
        if (!faults_.Take(offset_ + i, ZeroByteAt, out)) return {};
        ++i;
      }
      continue;
    }
    // Most text outside ASCII is runs of three-byte sequences. Other sequences, and those at
    // the block's end, go through ReadSequence.
    if (const std::size_t run = ReadThreeByteRun(p + i, n - i, out); run != 0) {
      out += run / 3, i += run;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && i + 2 <= n && Continues(p[i + 1])) {
      *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (p[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    const int length = ReadSequence(p + i, n - i, out);
    if (length < kShort) {
      if (!faults_.Take(offset_ + i, InvalidUtf8At, out)) return {};
      i += static_cast<std::size_t>(-length);
      continue;
    }
    if (length == kShort) {
      heldSize_ = n - i;
      std::memcpy(held_, p + i, heldSize_);
      break;
    }
    i += static_cast<std::size_t>(length);
    out += UnitsOf(length);
  }
  offset_ += n;
  return {units_.data(), static_cast<std::size_t>(out - units_.data())};
}

std::u16string_view Utf8Reader::Finish() {
  faults_.Start();
  ReserveUnits(units_, 1);
  char16_t* out = units_.data();
  if (!Refusal() && heldSize_ != 0) faults_.Take(offset_ - heldSize_, InvalidUtf8At, out);
  heldSize_ = 0;
  offset_ = 0;
  faults_.End();
  return {units_.data(), static_cast<std::size_t>(out - units_.data())};
}

std::u16string_view Utf16LeReader::Read(std::string_view block) {
  faults_.Start();
  if (Refusal()) return {};
  ReserveUnits(units_, block.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  char16_t* out = units_.data();
  // The input offset of the first unit: one byte before the block when one was held back.
  const std::uint64_t unitsAt = offset_ - (heldByte_ ? 1 : 0);
  std::size_t i = 0;
  if (heldByte_ && n != 0) {
    *out++ = static_cast<char16_t>(*heldByte_ | p[0] << 8);
    heldByte_.reset();
    i = 1;
  }
  for (; i + 1 < n; i += 2) *out++ = static_cast<char16_t>(p[i] | p[i + 1] << 8);
  if (i < n) heldByte_ = p[i];
  offset_ += n;
  const std::size_t count = static_cast<std::size_t>(out - units_.data());
  const std::size_t zero = std::u16string_view(units_.data(), count).find(u'\0');
  if (zero == std::u16string_view::npos) return {units_.data(), count};
  return PassZeroUnits(zero, count, unitsAt);
}

// The first `count` units read, each zero unit among them, the first at `zero`, taken as a
// fault; none once one is refused.
std::u16string_view Utf16LeReader::PassZeroUnits(std::size_t zero, std::size_t count,
                                                 std::uint64_t unitsAt) {
  char16_t* out = units_.data() + zero;
  for (std::size_t k = zero; k < count; ++k) {
    if (units_[k] != 0) {
      *out++ = units_[k];
    } else if (!faults_.Take(unitsAt + 2 * k, ZeroUnitAt, out)) {
      return {};
    }
  }
  return {units_.data(), static_cast<std::size_t>(out - units_.data())};
}

std::u16string_view Utf16LeReader::Finish() {
  faults_.Start();
  ReserveUnits(units_, 1);
  char16_t* out = units_.data();
  if (!Refusal() && heldByte_) faults_.Take(offset_ - 1, OddByteAt, out);
  heldByte_.reset();
  offset_ = 0;
  faults_.End();
  return {units_.data(), static_cast<std::size_t>(out - units_.data())};
}

}  // namespace mirvane::tool
