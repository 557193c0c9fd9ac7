#include "sink.h"

#include <algorithm>
#include <cstring>

namespace mirvane::python {

bool ByteSink::Append(std::string_view bytes) {
  const auto n = static_cast<Py_ssize_t>(bytes.size());
  if (n == 0) return true;
  if (bytes_ == nullptr) {
    // Sized exactly for the first piece, as most calls give one; made without its bytes, so
    // that it is a new object of its own, which can be resized, never a shared one.
    bytes_ = PyBytes_FromStringAndSize(nullptr, n);
    if (bytes_ == nullptr) return false;
  }
  const Py_ssize_t capacity = PyBytes_GET_SIZE(bytes_);
  if (capacity - size_ < n) {
    if (n > PY_SSIZE_T_MAX - size_) {
      PyErr_NoMemory();
      return false;
    }
    const Py_ssize_t grown = std::max(size_ + n, capacity + capacity / 2);
    if (_PyBytes_Resize(&bytes_, grown) < 0) return false;  // releases bytes_ on failure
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

bool ByteSink::AppendUtf8Of(PyObject* text) {
  PyObject* utf8 = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
  if (utf8 == nullptr) return false;
  const bool appended = Append({PyBytes_AS_STRING(utf8), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8))});
  Py_DECREF(utf8);
  return appended;
}

std::string_view ByteSink::View() const {
  if (bytes_ == nullptr) return {};
  return {PyBytes_AS_STRING(bytes_), static_cast<std::size_t>(size_)};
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

// Writes the characters of `utf8` as code points of type Unit.
template <class Unit>
void WriteCodePoints(const unsigned char* in, const unsigned char* end, Unit* out) {
  while (in < end) {
    const unsigned lead = *in;
    if (lead < 0x80) {
      *out++ = static_cast<Unit>(lead);
      in += 1;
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

}  // namespace

PyObject* StrOfUtf8(std::string_view utf8) {
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = in + utf8.size();
  // One pass counts the characters (every byte but a continuation byte starts one) and finds
  // the highest byte, which tells the narrowest kind that holds them all: a lead byte of F0 or
  // more starts a character above U+FFFF, one of C4 or more one above U+00FF.
  Py_ssize_t characters = 0;
  unsigned highest = 0;
  for (const unsigned char* p = in; p < end; ++p) {
    characters += (*p & 0xC0) != 0x80;
    highest = std::max<unsigned>(highest, *p);
  }
  const Py_UCS4 maxChar = highest >= 0xF0 ? 0x10FFFF
                          : highest >= 0xC4 ? 0xFFFF
                          : highest >= 0x80 ? 0xFF
                                            : 0x7F;
  PyObject* str = PyUnicode_New(characters, maxChar);
  if (str == nullptr) return nullptr;
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      if (maxChar == 0x7F) {
        std::memcpy(PyUnicode_1BYTE_DATA(str), in, utf8.size());
      } else {
        WriteCodePoints(in, end, PyUnicode_1BYTE_DATA(str));
      }
      break;
    case PyUnicode_2BYTE_KIND:
      WriteCodePoints(in, end, PyUnicode_2BYTE_DATA(str));
      break;
    default:
      WriteCodePoints(in, end, PyUnicode_4BYTE_DATA(str));
      break;
  }
  return str;
}

}  // namespace mirvane::python
