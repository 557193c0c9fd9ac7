#include "tables.h"

#include <mirvane/codec.h>

#include <cerrno>
#include <optional>

namespace mirvane::python {
namespace {

using Ready = std::optional<TablesUnavailable> (*)() noexcept;

// `filled` is read and set with the GIL held; the fill itself, a few milliseconds of iconv's
// answers, runs without it, and the core lets only one thread fill.
bool TablesReady(Ready ready, bool& filled) {
  if (filled) return true;
  std::optional<TablesUnavailable> unavailable;
  Py_BEGIN_ALLOW_THREADS unavailable = ready();
  Py_END_ALLOW_THREADS if (!unavailable) {
    filled = true;
    return true;
  }
  if (unavailable->errorNumber == ENOMEM) {
    PyErr_SetString(PyExc_MemoryError, unavailable->message);
    return false;
  }
  PyObject* arguments = Py_BuildValue("(is)", unavailable->errorNumber, unavailable->message);
  if (arguments != nullptr) {
    PyErr_SetObject(PyExc_OSError, arguments);  // the subclass its errno names, as for any call
    Py_DECREF(arguments);
  }
  return false;
}

bool decodingFilled = false;
bool encodingFilled = false;

}  // namespace

bool DecodingTablesReady() { return TablesReady(ReadyToDecode, decodingFilled); }

bool EncodingTablesReady() { return TablesReady(ReadyToEncode, encodingFilled); }

}  // namespace mirvane::python
