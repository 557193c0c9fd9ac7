// The buffers the package gathers its outputs in: bytes for the encoder's, a str for the
// decoder's.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string_view>

namespace mirvane::python {

// Bytes gathered into one bytes object, grown by half again when they outgrow it. A refused
// allocation sets MemoryError.
class ByteSink {
 public:
  // `expected`: the bytes the output is likely to take, its first capacity.
  explicit ByteSink(Py_ssize_t expected = 0) : expected_(expected) {}
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  ~ByteSink() { Py_XDECREF(bytes_); }

  bool Append(std::string_view bytes);
  // A backslash, u and the unit's four uppercase hexadecimal digits, as the encoder writes it.
  bool AppendEscape(std::uint16_t unit);

  // The bytes gathered, as a bytes object of their size (a new reference), or null with an
  // error set.
  PyObject* TakeBytes();

 private:
  PyObject* bytes_ = nullptr;
  Py_ssize_t size_ = 0;
  Py_ssize_t expected_;
};

// A str built piece by piece from the core's UTF-16 and the handlers' replacements, each piece
// copied while it is fresh in the cache, straight into a str object of the narrowest kind that
// holds every character so far. A piece that needs a wider kind moves what is written into a
// wider object, which happens at most three times. A refused allocation sets MemoryError.
class StrWriter {
 public:
  // `expected`: the characters the str is likely to hold, its first capacity.
  explicit StrWriter(Py_ssize_t expected) : expected_(expected) {}
  StrWriter(const StrWriter&) = delete;
  StrWriter& operator=(const StrWriter&) = delete;
  ~StrWriter() { Py_XDECREF(str_); }

  // UTF-16 as the core writes it: well-formed, trusted, a surrogate never without its partner.
  bool AppendUtf16(std::u16string_view units);
  bool AppendStr(PyObject* text);
  // The str written (a new reference), or null with an error set.
  PyObject* Take();

 private:
  // Room for `more` characters up to `maxChar` after those written.
  bool Reserve(Py_ssize_t more, Py_UCS4 maxChar);
  // Writes the units after the characters written, in the str's kind, with room for them made:
  // whether the kind holds them all, and what was written is their characters.
  bool WroteInItsKind(const char16_t* units, const char16_t* end);

  PyObject* str_ = nullptr;
  Py_ssize_t length_ = 0;  // the characters written; the object's length is its capacity
  Py_ssize_t expected_;
};

}  // namespace mirvane::python
