#include "tables.h"

#include <mirvane/codec.h>

#include <cerrno>
#include <optional>

namespace mirvane::python {
namespace {

using Ready = std::optional<TablesUnavailable> (*)() noexcept;

// Why the tables `ready` fills cannot be had, asked with the GIL released: the fill is a few
// milliseconds of iconv's answers.
std::optional<TablesUnavailable> UnavailableWithoutGil(Ready ready) {
  PyThreadState* const thread = PyEval_SaveThread();
  std::optional<TablesUnavailable> unavailable = ready();
  PyEval_RestoreThread(thread);
  return unavailable;
}

// `filled` is read and set with the GIL held.
bool TablesReady(Ready ready, bool& filled) {
  if (filled) return true;
  const std::optional<TablesUnavailable> unavailable = UnavailableWithoutGil(ready);
  if (!unavailable) {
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
