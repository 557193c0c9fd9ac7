// Calls of Python's error handlers, made as its own codecs make them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace mirvane::python {

// What a handler gave: its replacement (a new reference: str, or for encoding also bytes) and
// the offset to go on from, already checked against the object's length.
struct Handled {
  PyObject* replacement = nullptr;
  Py_ssize_t resume = 0;
};

// Raises the UnicodeDecodeError or UnicodeEncodeError `type` for object[start:end], or hands
// it to the handler `errors` (null for strict). False with the exception set.
bool CallHandler(PyObject* type, const char* errors, PyObject* object, Py_ssize_t start,
                 Py_ssize_t end, const char* reason, Handled& handled);

}  // namespace mirvane::python
