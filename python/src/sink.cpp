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

// Writes the characters of `utf8` as code points of type Unit. Runs of ASCII go eight bytes
// at a time.
template <class Unit>
void WriteCodePoints(const unsigned char* in, const unsigned char* end, Unit* out) {
  while (in < end) {
    const unsigned lead = *in;
    if (lead < 0x80) {
      std::uint64_t word;
      while (end - in >= 8 && (std::memcpy(&word, in, 8), (word & 0x8080808080808080) == 0)) {
        for (int k = 0; k < 8; ++k) out[k] = static_cast<Unit>(in[k]);
        in += 8, out += 8;
      }
      if (in < end && *in < 0x80) *out++ = static_cast<Unit>(*in++);
    } else if (lead < 0xE0) {
      *out++ = static_cast<Unit>((lead & 0x1F) << 6 | (in[1] & 0x3F));
      in += 2;
    } else if (lead < 0xF0) {
      *out++ = static_cast<Unit>((lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
      in += 3;
    } else {
      *out++ = static_cast<Unit>((lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                                 (in[2] & 0x3F) << 6 | (in[3] & 0x3F));
      in += 4;
    }
  }
}

// The characters of well-formed UTF-8 (every byte but a continuation byte starts one) and the
// highest of them, told by the highest byte: a lead byte of F0 or more starts a character above
// U+FFFF, one of C4 or more one above U+00FF.
struct Utf8Count {
  Py_ssize_t characters = 0;
  Py_UCS4 maxChar = 0x7F;
};

Utf8Count CountUtf8(std::string_view utf8) {
  Py_ssize_t continuations = 0;
  unsigned char highest = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    continuations += (byte & 0xC0) == 0x80;
    highest = std::max(highest, byte);
  }
  const Py_UCS4 maxChar = highest >= 0xF0   ? 0x10FFFF
                          : highest >= 0xC4 ? 0xFFFF
                          : highest >= 0x80 ? 0xFF
                                            : 0x7F;
  return {static_cast<Py_ssize_t>(utf8.size()) - continuations, maxChar};
}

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

bool StrWriter::AppendUtf8(std::string_view utf8) {
  if (utf8.empty()) return true;
  const Utf8Count count = CountUtf8(utf8);
  if (!Reserve(count.characters, count.maxChar)) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = in + utf8.size();
  switch (PyUnicode_KIND(str_)) {
    case PyUnicode_1BYTE_KIND:
      if (count.maxChar == 0x7F) {
        std::memcpy(PyUnicode_1BYTE_DATA(str_) + length_, in, utf8.size());
      } else {
        WriteCodePoints(in, end, PyUnicode_1BYTE_DATA(str_) + length_);
      }
      break;
    case PyUnicode_2BYTE_KIND:
      WriteCodePoints(in, end, PyUnicode_2BYTE_DATA(str_) + length_);
      break;
    default:
      WriteCodePoints(in, end, PyUnicode_4BYTE_DATA(str_) + length_);
      break;
  }
  length_ += count.characters;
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
