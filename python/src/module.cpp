// mirvane._mirvane: the whole-input conversions, and the incremental types of incremental.cpp.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

#include "convert.h"
#include "incremental.h"
#include "tables.h"

namespace mirvane::python {
namespace {

// Streams kept from one call to the next, so that a call opens no conversions; taken and
// given back with the GIL held, so that each call on any thread has one of its own.
template <class Stream>
class Pool {
 public:
  Stream* Take() {
    // Lowering count_ is what takes the stream out of the pool: with count_ at 2, kept_[1] is
    // handed out and count_ becomes 1. The stale pointer stays in its slot until Give overwrites
    // it.
    if (count_ > 0) return kept_[--count_];
    auto* stream = new (std::nothrow) Stream();
    // The exception is set here, so callers only have to pass the null on.
    if (stream == nullptr) PyErr_NoMemory();
    return stream;
  }
  void Give(Stream* stream) {
    if (count_ < kKept) {
      kept_[count_++] = stream;
    } else {
      // With four already kept, one more has no slot, so it is deleted and kept_ is never written
      // past its end.
      delete stream;
    }
  }

 private:
  // Bounds the idle streams, not the calls at work: six overlapping calls make six streams, of
  // which four stay once all are given back.
  static constexpr int kKept = 4;
  Stream* kept_[kKept] = {};
  int count_ = 0;
};

Pool<Decoding> decodings;
Pool<EncodeStream> encodeStreams;

// The str of a whole bytes-like input, or null with an exception set.
PyObject* DecodeWhole(PyObject* data, PyObject* errors, Py_ssize_t* consumed) {
  if (PyUnicode_Check(data)) {
    PyErr_SetString(PyExc_TypeError, "decode() takes a bytes-like object, not 'str'");
    return nullptr;
  }
  Handling handling;
  // Settled before the buffer is acquired, so this return has nothing to release.
  if (!HandlingOf(errors, handling)) return nullptr;
  Py_buffer buffer;
  if (PyObject_GetBuffer(data, &buffer, PyBUF_SIMPLE) < 0) return nullptr;
  Decoding* decoding = decodings.Take();
  PyObject* str = nullptr;
  // A refused stream falls through rather than returning, because the buffer acquired above must
  // still be released at the end.
  if (decoding != nullptr) {
    const DecodeInput in{
        {},
        {static_cast<const char*>(buffer.buf), static_cast<std::size_t>(buffer.len)},
        PyBytes_CheckExact(data) ? data : nullptr};
    // Sized by an upper bound taken from the input, so the writer seldom has to grow; Take later
    // cuts the str to the characters written. After a failed decode the sink's destructor drops
    // the partial str.
    StrWriter sink(DecodedCharactersAtMost(in));
    if (DecodeOnto(*decoding, in, /*final=*/true, handling, sink)) str = sink.Take();
    decodings.Give(decoding);
  }
  *consumed = buffer.len;
  // Comes last because `in` points into this memory while decoding runs, and the length has to be
  // read before the release.
  PyBuffer_Release(&buffer);
  return str;
}

// The bytes of a whole str, or null with an exception set.
PyObject* EncodeWhole(PyObject* text, PyObject* errors) {
  // Checked before anything else, since PyUnicode_GET_LENGTH below may only be used on a str.
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "encode() takes a str, not '%.100s'", Py_TYPE(text)->tp_name);
    return nullptr;
  }
  Handling handling;
  if (!HandlingOf(errors, handling)) return nullptr;
  EncodeStream* stream = encodeStreams.Take();
  if (stream == nullptr) return nullptr;
  // Two bytes a character, as for most text of GB2312; escapes grow it.
  ByteSink sink(2 * PyUnicode_GET_LENGTH(text));
  // A whole text has no earlier piece whose last surrogate could still await its partner, so this
  // starts false, and its final value is dropped.
  bool partnerDue = false;
  const bool encoded = EncodeOnto(*stream, text, partnerDue, handling.name, sink);
  encodeStreams.Give(stream);
  // TakeBytes cuts the object to the bytes written. Ten characters start with 20 bytes of room; if
  // all become six-byte escapes appended one at a time, the room grows to 30, 45 and 67, and is
  // then cut to 60.
  return encoded ? sink.TakeBytes() : nullptr;
}

bool ParseDataAndErrors(PyObject* args, PyObject* kwargs, const char* format, PyObject** data,
                        PyObject** errors) {
  // The empty first name makes the data positional-only, while `errors` may be given by position
  // or by keyword.
  static const char* keywords[] = {"", "errors", nullptr};
  *errors = nullptr;
  // Both results are borrowed from the caller's arguments, so no function here releases them. An
  // omitted `errors` is left untouched by the parser, which is why it is set to null first.
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), data,
                                     errors) != 0;
}

PyObject* Decode(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject *data, *errors;
  if (!ParseDataAndErrors(args, kwargs, "O|O:decode", &data, &errors)) return nullptr;
  Py_ssize_t consumed;
  return DecodeWhole(data, errors, &consumed);
}

PyObject* Encode(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject *text, *errors;
  if (!ParseDataAndErrors(args, kwargs, "O|O:encode", &text, &errors)) return nullptr;
  return EncodeWhole(text, errors);
}

// The codec's stateless functions, as codecs.CodecInfo takes them: (output, input consumed).
PyObject* CodecDecode(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject *data, *errors;
  if (!ParseDataAndErrors(args, kwargs, "O|O:codec_decode", &data, &errors)) return nullptr;
  Py_ssize_t consumed;
  PyObject* str = DecodeWhole(data, errors, &consumed);
  // The count may be read only after this check, as DecodeWhole can fail before setting it.
  if (str == nullptr) return nullptr;
  // N gives the tuple our reference to the str, so it is not released here. The count is in input
  // bytes, not characters of the result.
  return Py_BuildValue("(Nn)", str, consumed);
}

PyObject* CodecEncode(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject *text, *errors;
  if (!ParseDataAndErrors(args, kwargs, "O|O:codec_encode", &text, &errors)) return nullptr;
  PyObject* bytes = EncodeWhole(text, errors);
  if (bytes == nullptr) return nullptr;
  // The count is in characters of the str, not bytes written: a lone surrogate U+D800 gives six
  // bytes and a count of 1.
  return Py_BuildValue("(Nn)", bytes, PyUnicode_GET_LENGTH(text));
}

// METH_KEYWORDS has to stay with these functions, as it makes Python pass the third argument they
// declare. The null entry ends the table.
PyMethodDef methods[] = {
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Decode)),
     METH_VARARGS | METH_KEYWORDS,
     "decode(data, /, errors='strict') -> str\n\n"
     "The text of escaped GB2312 bytes (any bytes-like object): every \\uXXXX becomes its "
     "code unit, a pair of surrogate escapes one character, a zero byte U+0000. Bytes that are "
     "not GB2312 go to the error handler, as UnicodeDecodeError with their start and end; "
     "decoding goes on where the handler says."},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Encode)),
     METH_VARARGS | METH_KEYWORDS,
     "encode(text, /, errors='strict') -> bytes\n\n"
     "The escaped GB2312 of a str: every character GB2312 holds as itself, every other unit, "
     "every surrogate and the unit after a surrogate as \\uXXXX. A zero character ends the "
     "text, except as a surrogate's partner: it goes to the error handler as "
     "UnicodeEncodeError, and is never dropped with the rest silently."},
    {"codec_decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CodecDecode)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"codec_encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CodecEncode)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// The -1 tells Python that the module keeps its state in globals, such as the two pools, and so
// cannot be given a separate state for each interpreter.
PyModuleDef module = {PyModuleDef_HEAD_INIT, "mirvane._mirvane",
                      "The conversions of escaped GB2312, over Mirvane's C++ core.", -1, methods};

}  // namespace
}  // namespace mirvane::python

PyMODINIT_FUNC PyInit__mirvane() {
  PyObject* module = PyModule_Create(&mirvane::python::module);
  if (module == nullptr) return nullptr;
  if (!mirvane::python::AddIncrementalTypes(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
