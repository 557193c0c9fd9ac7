#include "sink.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "shell/simd.h"

namespace mirvane::python {
namespace {

// Asks for huge pages under a large output, which is written once from front to back: one page
// fault for each 2 MiB in place of one for each 4 KiB, the faults being most of the cost of
// writing fresh memory.
void AdviseHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
}

}  // namespace

bool ByteSink::Append(std::string_view bytes) {
  const auto n = static_cast<Py_ssize_t>(bytes.size());
  if (n == 0) return true;
  if (bytes_ == nullptr) {
    // Made without its bytes, so that it is a new object of its own, which can be resized,
    // never a shared one.
    bytes_ = PyBytes_FromStringAndSize(nullptr, std::max(n, expected_));
    if (bytes_ == nullptr) return false;
    AdviseHugePages(PyBytes_AS_STRING(bytes_), PyBytes_GET_SIZE(bytes_));
  }
  const Py_ssize_t capacity = PyBytes_GET_SIZE(bytes_);
  if (capacity - size_ < n) {
    if (n > PY_SSIZE_T_MAX - size_) {
      PyErr_NoMemory();
      return false;
    }
    const Py_ssize_t grown = std::max(size_ + n, capacity + capacity / 2);
    if (_PyBytes_Resize(&bytes_, grown) < 0) return false;  // releases bytes_ on failure
    AdviseHugePages(PyBytes_AS_STRING(bytes_), grown);
  }
  std::memcpy(PyBytes_AS_STRING(bytes_) + size_, bytes.data(), bytes.size());
  size_ += n;
  return true;
}

bool ByteSink::AppendEscape(std::uint16_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char escape[6] = {'\\',
                          'u',
                          kDigits[unit >> 12],
                          kDigits[(unit >> 8) & 0xF],
                          kDigits[(unit >> 4) & 0xF],
                          kDigits[unit & 0xF]};
  return Append({escape, sizeof escape});
}

PyObject* ByteSink::TakeBytes() {
  if (bytes_ == nullptr) return PyBytes_FromStringAndSize(nullptr, 0);
  if (PyBytes_GET_SIZE(bytes_) != size_ && _PyBytes_Resize(&bytes_, size_) < 0) return nullptr;
  PyObject* taken = bytes_;
  bytes_ = nullptr;
  size_ = 0;
  return taken;
}

namespace {

// The highest character a str of `text`'s kind may hold, by the narrowest kind rule.
Py_UCS4 KindMax(PyObject* text) {
  if (PyUnicode_IS_ASCII(text)) return 0x7F;
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
      return 0xFF;
    case PyUnicode_2BYTE_KIND:
      return 0xFFFF;
    default:
      return 0x10FFFF;
  }
}

// The highest character of the narrowest kind that holds the characters of well-formed UTF-16
// units, so that a str's kind is known once for all of them: a pair of surrogates is a
// character above U+FFFF.
Py_UCS4 KindMaxOfUnits(const char16_t* units, const char16_t* end) {
  unsigned bits = 0;  // every unit's bits: the highest unit has the highest of them
  bool surrogates = false;
#if defined(__SSE2__)
  __m128i allBits = _mm_setzero_si128();
  __m128i surrogateLanes = _mm_setzero_si128();
  const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xD800));
  for (; end - units >= 8; units += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    allBits = _mm_or_si128(allBits, eight);
    surrogateLanes = _mm_or_si128(
        surrogateLanes, _mm_cmpeq_epi16(_mm_and_si128(eight, surrogateMask), surrogateBits));
  }
  alignas(16) std::uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), allBits);
  for (const std::uint16_t lane : lanes) bits |= lane;
  surrogates = _mm_movemask_epi8(surrogateLanes) != 0;
#endif
  for (; units < end; ++units) {
    bits |= *units;
    surrogates |= (*units & 0xF800) == 0xD800;
  }
  if (surrogates) return 0x10FFFF;
  return bits < 0x80 ? 0x7F : bits < 0x100 ? 0xFF : 0xFFFF;
}

// Narrows units to the characters of a one-byte str, and gives all their bits together: where
// a unit is 0x100 or more, what it wrote is no character.
unsigned NarrowUnits(const char16_t* units, const char16_t* end, Py_UCS1* out) {
  unsigned bits = 0;
#if defined(__SSE2__)
  __m128i allBits = _mm_setzero_si128();
  for (; end - units >= 16; units += 16, out += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    allBits = _mm_or_si128(allBits, _mm_or_si128(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
  }
  alignas(16) std::uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), allBits);
  for (const std::uint16_t lane : lanes) bits |= lane;
#endif
  for (; units < end; ++units) {
    bits |= *units;
    *out++ = static_cast<Py_UCS1>(*units);
  }
  return bits;
}

#ifdef MIRVANE_X86_LEVELS
// CopyUnits 32 units at a time.
MIRVANE_TARGET_AVX512_BW bool CopyUnitsWithAvx512(const char16_t* units, const char16_t* end,
                                                  Py_UCS2* out) {
  const __m512i surrogateMask = _mm512_set1_epi16(static_cast<short>(0xF800));
  const __m512i surrogateBits = _mm512_set1_epi16(static_cast<short>(0xD800));
  __mmask32 surrogates = 0;
  for (; end - units >= 32; units += 32, out += 32) {
    const __m512i units32 = _mm512_loadu_si512(units);
    _mm512_storeu_si512(out, units32);
    surrogates |= _mm512_cmpeq_epi16_mask(_mm512_and_si512(units32, surrogateMask), surrogateBits);
  }
  const auto rest = static_cast<__mmask32>((std::uint64_t{1} << (end - units)) - 1);
  const __m512i last = _mm512_maskz_loadu_epi16(rest, units);
  _mm512_mask_storeu_epi16(out, rest, last);
  surrogates |= _mm512_cmpeq_epi16_mask(_mm512_and_si512(last, surrogateMask), surrogateBits);
  return surrogates == 0;
}
#endif

// Copies units to the characters of a two-byte str, and gives whether none is a surrogate: where
// one is, what it wrote is not the characters.
bool CopyUnits(const char16_t* units, const char16_t* end, Py_UCS2* out) {
#ifdef MIRVANE_X86_LEVELS
  if (ActiveSimdLevel() == SimdLevel::kAvx512) return CopyUnitsWithAvx512(units, end, out);
#endif
  bool surrogates = false;
#if defined(__SSE2__)
  const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xD800));
  __m128i surrogateLanes = _mm_setzero_si128();
  for (; end - units >= 8; units += 8, out += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), eight);
    surrogateLanes = _mm_or_si128(
        surrogateLanes, _mm_cmpeq_epi16(_mm_and_si128(eight, surrogateMask), surrogateBits));
  }
  surrogates = _mm_movemask_epi8(surrogateLanes) != 0;
#endif
  for (; units < end; ++units) {
    surrogates |= (*units & 0xF800) == 0xD800;
    *out++ = *units;
  }
  return !surrogates;
}

// Widens well-formed UTF-16 to the characters of a four-byte str, each pair of surrogates one
// character; gives the end of what it wrote.
Py_UCS4* WidenUnits(const char16_t* units, const char16_t* end, Py_UCS4* out) {
  while (units < end) {
    const char16_t unit = *units++;
    if ((unit & 0xFC00) == 0xD800) {
      *out++ = 0x10000 + ((unit - 0xD800) << 10) + (*units++ - 0xDC00);
    } else {
      *out++ = unit;
    }
  }
  return out;
}

}  // namespace

bool StrWriter::Reserve(Py_ssize_t more, Py_UCS4 maxChar) {
  const Py_ssize_t capacity = str_ == nullptr ? 0 : PyUnicode_GET_LENGTH(str_);
  if (more > PY_SSIZE_T_MAX - length_) {
    PyErr_NoMemory();
    return false;
  }
  const Py_ssize_t needed = length_ + more;
  const bool wider = str_ == nullptr || maxChar > KindMax(str_);
  if (!wider && needed <= capacity) return true;
  const Py_ssize_t grown =
      std::max({needed, str_ == nullptr ? expected_ : capacity, capacity + capacity / 2});
  if (!wider) {
    if (PyUnicode_Resize(&str_, grown) < 0) return false;  // releases str_ on failure
    AdviseHugePages(PyUnicode_DATA(str_), grown * PyUnicode_KIND(str_));
    return true;
  }
  PyObject* widened =
      PyUnicode_New(grown, str_ == nullptr ? maxChar : std::max(maxChar, KindMax(str_)));
  if (widened == nullptr) return false;
  AdviseHugePages(PyUnicode_DATA(widened), grown * PyUnicode_KIND(widened));
  if (length_ > 0 && PyUnicode_CopyCharacters(widened, 0, str_, 0, length_) < 0) {
    Py_DECREF(widened);
    return false;
  }
  Py_XSETREF(str_, widened);
  return true;
}

bool StrWriter::WroteInItsKind(const char16_t* units, const char16_t* end) {
  void* const data = PyUnicode_DATA(str_);
  switch (PyUnicode_KIND(str_)) {
    case PyUnicode_1BYTE_KIND:
      return NarrowUnits(units, end, static_cast<Py_UCS1*>(data) + length_) <= KindMax(str_);
    case PyUnicode_2BYTE_KIND:
      return CopyUnits(units, end, static_cast<Py_UCS2*>(data) + length_);
    default:
      return false;  // pairs of surrogates are not one unit a character
  }
}

bool StrWriter::AppendUtf16(std::u16string_view units) {
  const char16_t* const begin = units.data();
  const char16_t* const end = begin + units.size();
  if (begin == end) return true;
  // No more characters than units.
  const auto count = static_cast<Py_ssize_t>(units.size());
  // A piece almost always holds only characters of the str's kind, and is then written in one
  // pass that finds that out as it goes; only where it does not is it looked over for the
  // narrowest kind that holds it, and written again.
  if (str_ != nullptr) {
    if (!Reserve(count, 0)) return false;
    if (WroteInItsKind(begin, end)) {
      length_ += count;
      return true;
    }
  }
  if (!Reserve(count, KindMaxOfUnits(begin, end))) return false;
  void* const data = PyUnicode_DATA(str_);
  switch (PyUnicode_KIND(str_)) {
    case PyUnicode_1BYTE_KIND:
      NarrowUnits(begin, end, static_cast<Py_UCS1*>(data) + length_);
      length_ += count;
      break;
    case PyUnicode_2BYTE_KIND:  // no surrogates: the units are the characters
      CopyUnits(begin, end, static_cast<Py_UCS2*>(data) + length_);
      length_ += count;
      break;
    default:
      length_ = WidenUnits(begin, end, static_cast<Py_UCS4*>(data) + length_) -
                static_cast<Py_UCS4*>(data);
      break;
  }
  return true;
}

bool StrWriter::AppendStr(PyObject* text) {
  const Py_ssize_t characters = PyUnicode_GET_LENGTH(text);
  if (characters == 0) return true;
  if (!Reserve(characters, KindMax(text))) return false;
  if (PyUnicode_CopyCharacters(str_, length_, text, 0, characters) < 0) return false;
  length_ += characters;
  return true;
}

PyObject* StrWriter::Take() {
  if (str_ == nullptr) return PyUnicode_New(0, 0);
  if (PyUnicode_GET_LENGTH(str_) != length_ && PyUnicode_Resize(&str_, length_) < 0) {
    return nullptr;
  }
  PyObject* taken = str_;
  str_ = nullptr;
  length_ = 0;
  return taken;
}

}  // namespace mirvane::python
