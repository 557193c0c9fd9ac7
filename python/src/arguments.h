// The arguments of the incremental objects' methods.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace mirvane::python {

// The arguments of decode(input, final=False) and encode(input, final=False), taken from a
// vector call without the tuple and dict a keyword parser builds, since a text file calls
// them once for every few KiB. False with TypeError set.
bool InputAndFinal(const char* method, PyObject* const* args, Py_ssize_t count, PyObject* keywords,
                   PyObject** input, int* final);

}  // namespace mirvane::python
