#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace mirvane::python {

// Adds the types IncrementalDecoder and IncrementalEncoder, the bases of the codec's
// incremental classes, to the module.
bool AddIncrementalTypes(PyObject* module);

}  // namespace mirvane::python
