/*
 * Sorts a call's arguments into two slots, positional ones by place and keyword ones by name, then
 * gives the input as a borrowed reference and the final flag as 0 or 1.
 */
#include "arguments.h"

namespace mirvane::python {

bool InputAndFinal(const char* method, PyObject* const* args, Py_ssize_t count, PyObject* keywords,
                   PyObject** input, int* final) {
  PyObject* given[2] = {nullptr, nullptr};
  static const char* const names[2] = {"input", "final"};
  // Keeps the positional copy below within the two slots.
  if (count > 2) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most 2 arguments (%zd given)", method, count);
    return false;
  }
  for (Py_ssize_t i = 0; i < count; ++i) given[i] = args[i];
  const Py_ssize_t keywordCount = keywords == nullptr ? 0 : PyTuple_GET_SIZE(keywords);
  for (Py_ssize_t k = 0; k < keywordCount; ++k) {
    PyObject* name = PyTuple_GET_ITEM(keywords, k);
    int slot = -1;
    for (int n = 0; n < 2; ++n) {
      if (PyUnicode_CompareWithASCIIString(name, names[n]) == 0) slot = n;
    }
    if (slot < 0 || given[slot] != nullptr) {
      PyErr_Format(PyExc_TypeError,
                   slot < 0 ? "%s() got an unexpected keyword argument '%U'"
                            : "%s() got multiple values for argument '%U'",
                   method, name);
      return false;
    }
    // Keyword values follow the positional ones: for decode(x, final=True), count is 1 and the
    // flag is args[1].
    given[slot] = args[count + k];
  }
  if (given[0] == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s() missing required argument 'input'", method);
    return false;
  }
  *input = given[0];
  *final = 0;
  // A truth test that raises gives -1, which the return turns into false with its exception still
  // set.
  if (given[1] != nullptr) *final = PyObject_IsTrue(given[1]);
  return *final >= 0;
}

}  // namespace mirvane::python
