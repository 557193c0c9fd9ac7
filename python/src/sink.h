// The buffers the package gathers its outputs in, and the making of a str from the core's
// UTF-8.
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
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  ~ByteSink() { Py_XDECREF(bytes_); }

  bool Append(std::string_view bytes);
  // A backslash, u and the unit's four uppercase hexadecimal digits, as the encoder writes it.
  bool AppendEscape(std::uint16_t unit);
  // The UTF-8 of a str a handler gave; a surrogate in it takes the three bytes of its value.
  bool AppendUtf8Of(PyObject* text);

  std::string_view View() const;
  // The bytes gathered, as a bytes object of their size (a new reference), or null with an
  // error set.
  PyObject* TakeBytes();

 private:
  PyObject* bytes_ = nullptr;
  Py_ssize_t size_ = 0;
};

// The str of UTF-8 the core gave, where a surrogate may also stand as the three bytes of its
// value (AppendUtf8Of). The bytes are trusted: the core writes well-formed UTF-8 only.
PyObject* StrOfUtf8(std::string_view utf8);

}  // namespace mirvane::python
