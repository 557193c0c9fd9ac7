// Whether the core's tables can be had, as Python sees it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace mirvane::python {

// Whether the tables that decoding (encoding) reads are filled, filling them at the first call;
// false with OSError (its errno and the cause) or MemoryError set when iconv cannot give them
// now. The core would end the process at a conversion without them, so every call that
// converts asks first; a later call tries again.
bool DecodingTablesReady();
bool EncodingTablesReady();

}  // namespace mirvane::python
