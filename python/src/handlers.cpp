/*
 * Builds the Unicode error for one fault, then either raises it or passes it to the registered
 * handler and checks the answer before the caller sees it. The caller's struct is filled in the
 * last steps, so a failed check leaves it as it was.
 */
#include "handlers.h"

#include <cstring>

#include "convert.h"

namespace mirvane::python {

bool CallHandler(PyObject* type, const char* errors, PyObject* object, Py_ssize_t start,
                 Py_ssize_t end, const char* reason, Handled& handled) {
  // Made from the object itself, not a copy: a text with many faults costs no copy a fault.
  PyObject* error = PyObject_CallFunction(type, "sOnns", kCodecName, object, start, end, reason);
  if (error == nullptr) return false;
  if (errors == nullptr || std::strcmp(errors, "strict") == 0) {
    PyErr_SetObject(type, error);
    Py_DECREF(error);
    return false;
  }
  PyObject* handler = PyCodec_LookupError(errors);
  if (handler == nullptr) {
    Py_DECREF(error);
    return false;
  }
  // The handler may itself raise, and that exception then goes to the caller unchanged.
  PyObject* result = PyObject_CallOneArg(handler, error);
  Py_DECREF(handler);
  Py_DECREF(error);
  if (result == nullptr) return false;
  const bool decoding = type == PyExc_UnicodeDecodeError;
  PyObject* replacement = nullptr;
  Py_ssize_t resume = 0;
  if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != 2 ||
      !PyLong_Check(PyTuple_GET_ITEM(result, 1)) ||
      !(PyUnicode_Check(replacement = PyTuple_GET_ITEM(result, 0)) ||
        (!decoding && PyBytes_Check(replacement)))) {
    PyErr_SetString(PyExc_TypeError,
                    decoding ? "decoding error handler must return (str, int) tuple"
                             : "encoding error handler must return (str/bytes, int) tuple");
    Py_DECREF(result);
    return false;
  }
  PyObject* position = PyTuple_GET_ITEM(result, 1);
  resume = PyLong_AsSsize_t(position);
  // A handler may really answer -1, so the exception state tells that from a failed conversion.
  const bool overflowed = resume == -1 && PyErr_Occurred();
  if (overflowed) PyErr_Clear();  // no int of any size is in range: IndexError below
  const Py_ssize_t length = PyObject_Length(object);
  // A negative position counts from the end: with length 10, -3 becomes 7, while -11 becomes -1
  // and is refused. Position 10, the end itself, is accepted.
  if (!overflowed && resume < 0) resume += length;
  if (overflowed || resume < 0 || resume > length) {
    PyErr_Format(PyExc_IndexError, "position %R from error handler out of bounds", position);
    Py_DECREF(result);
    return false;
  }
  // The replacement is borrowed from the tuple and must outlive it.
  Py_INCREF(replacement);
  Py_DECREF(result);
  handled.replacement = replacement;
  handled.resume = resume;
  return true;
}

}  // namespace mirvane::python
