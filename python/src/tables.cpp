#include "tables.h"

#include <mirvane/codec.h>
#include <pthread.h>

#include <cerrno>
#include <mutex>
#include <optional>

namespace mirvane::python {
namespace {

using Ready = std::optional<TablesUnavailable> (*)() noexcept;

// Held by a thread that fills, and by a thread that forks for the length of the fork: a child
// forked while another thread is inside iconv_open would find iconv's own lock taken, with no
// thread left to release it, and wait for ever at its first conversion.
std::mutex fills;

void HoldFills() { fills.lock(); }
void ReleaseFills() { fills.unlock(); }

// Why the tables `ready` fills cannot be had, asked with the GIL released: the fill is a few
// milliseconds of iconv's answers.
std::optional<TablesUnavailable> UnavailableWithoutGil(Ready ready) {
  std::optional<TablesUnavailable> unavailable;
  Py_BEGIN_ALLOW_THREADS {
    const std::lock_guard<std::mutex> filling(fills);
    unavailable = ready();
  }
  Py_END_ALLOW_THREADS return unavailable;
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

bool KeepForksOutOfFills() {
  // Once in the process, however many times the module is initialised: a second prepare
  // handler would lock `fills` again on the same thread.
  static bool registered = false;
  if (registered || pthread_atfork(HoldFills, ReleaseFills, ReleaseFills) == 0) {
    registered = true;
    return true;
  }
  PyErr_NoMemory();
  return false;
}

bool DecodingTablesReady() { return TablesReady(ReadyToDecode, decodingFilled); }

bool EncodingTablesReady() { return TablesReady(ReadyToEncode, encodingFilled); }

}  // namespace mirvane::python
