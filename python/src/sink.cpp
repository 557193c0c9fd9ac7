#include "sink.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
  const char escape[6] = {'\\', 'u', kDigits[unit >> 12], kDigits[(unit >> 8) & 0xF],
                          kDigits[(unit >> 4) & 0xF], kDigits[unit & 0xF]};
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

// The least lead byte of a character above `kindMax`: C2 starts U+0080, C4 U+0100, F0 U+10000.
unsigned FirstLeadAbove(Py_UCS4 kindMax) {
  switch (kindMax) {
    case 0x7F:
      return 0x80;
    case 0xFF:
      return 0xC4;
    case 0xFFFF:
      return 0xF0;
    default:
      return 0x100;  // no lead byte
  }
}

// The highest character of the kind that holds the character `lead` starts.
Py_UCS4 KindMaxOfLead(unsigned lead) {
  return lead < 0x80 ? 0x7F : lead < 0xC4 ? 0xFF : lead < 0xF0 ? 0xFFFF : 0x10FFFF;
}

// The highest byte of `bytes`: the lead byte of their widest character.
unsigned HighestByte(const unsigned char* bytes, const unsigned char* end) {
  unsigned char highest = 0;
  for (; bytes < end; ++bytes) highest = std::max(highest, *bytes);
  return highest;
}

bool SixteenAscii(const unsigned char* in) {
  std::uint64_t low, high;
  std::memcpy(&low, in, 8);
  std::memcpy(&high, in + 8, 8);
  return ((low | high) & 0x8080808080808080u) == 0;
}

// Writes the characters of well-formed UTF-8 as code points of type Unit, from `in` on, until
// the end, a character whose lead byte is `stopLead` or more (one the str's kind cannot hold),
// or `out` reaching `outEnd`; `in` is left at the first character not written. Runs of ASCII
// go sixteen bytes at a time. Gives the end of what it wrote.
template <class Unit>
Unit* WidenUtf8(const unsigned char*& in, const unsigned char* end, Unit* out, Unit* outEnd,
                unsigned stopLead) {
  const unsigned char* at = in;
  while (at < end && out < outEnd) {
    const unsigned lead = *at;
    if (lead < 0x80) {
      if (end - at >= 16 && outEnd - out >= 16 && SixteenAscii(at)) {
        for (int k = 0; k < 16; ++k) out[k] = static_cast<Unit>(at[k]);
        at += 16, out += 16;
      } else {
        *out++ = static_cast<Unit>(lead);
        ++at;
      }
    } else if (lead >= stopLead) {
      break;
    } else if (lead < 0xE0) {
      *out++ = static_cast<Unit>((lead & 0x1F) << 6 | (at[1] & 0x3F));
      at += 2;
    } else if (lead < 0xF0) {
      *out++ = static_cast<Unit>((lead & 0x0F) << 12 | (at[1] & 0x3F) << 6 | (at[2] & 0x3F));
      at += 3;
    } else {
      *out++ = static_cast<Unit>((lead & 0x07) << 18 | (at[1] & 0x3F) << 12 |
                                 (at[2] & 0x3F) << 6 | (at[3] & 0x3F));
      at += 4;
    }
  }
  in = at;
  return out;
}

template <class Unit>
Py_ssize_t WidenInto(PyObject* str, Py_ssize_t length, const unsigned char*& in,
                     const unsigned char* end, unsigned stopLead) {
  Unit* const data = static_cast<Unit*>(PyUnicode_DATA(str));
  return WidenUtf8(in, end, data + length, data + PyUnicode_GET_LENGTH(str), stopLead) - data;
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
  PyObject* widened = PyUnicode_New(grown, str_ == nullptr ? maxChar : std::max(maxChar, KindMax(str_)));
  if (widened == nullptr) return false;
  AdviseHugePages(PyUnicode_DATA(widened), grown * PyUnicode_KIND(widened));
  if (length_ > 0 && PyUnicode_CopyCharacters(widened, 0, str_, 0, length_) < 0) {
    Py_DECREF(widened);
    return false;
  }
  Py_XSETREF(str_, widened);
  return true;
}

// One pass over the UTF-8: the characters go into the str as they are read; where the str has
// no room left, or meets a character its kind cannot hold, it is grown or widened and the pass
// goes on.
bool StrWriter::AppendUtf8(std::string_view utf8) {
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const end = in + utf8.size();
  // The first piece's widest character makes the str's first kind, so that a piece that
  // starts with ASCII is not written twice.
  if (str_ == nullptr && in < end && !Reserve(1, KindMaxOfLead(HighestByte(in, end)))) {
    return false;
  }
  while (in < end) {
    if (!Reserve(1, KindMaxOfLead(*in))) return false;
    const unsigned stopLead = FirstLeadAbove(KindMax(str_));
    switch (PyUnicode_KIND(str_)) {
      case PyUnicode_1BYTE_KIND:
        length_ = WidenInto<Py_UCS1>(str_, length_, in, end, stopLead);
        break;
      case PyUnicode_2BYTE_KIND:
        length_ = WidenInto<Py_UCS2>(str_, length_, in, end, stopLead);
        break;
      default:
        length_ = WidenInto<Py_UCS4>(str_, length_, in, end, stopLead);
        break;
    }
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
