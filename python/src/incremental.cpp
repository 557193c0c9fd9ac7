// The incremental decoder and encoder, each over a stream of its own. The decoder's state is
// the bytes its stream holds back; the encoder holds nothing back, and its state is whether
// the next unit is the partner of a surrogate it has written. Both may convert with the GIL
// released, so a call on an object another thread is converting with raises RuntimeError.
#include "incremental.h"

#include <structmember.h>

#include <cstring>
#include <new>

#include "arguments.h"
#include "convert.h"

namespace mirvane::python {
namespace {

struct DecoderObject {
  PyObject_HEAD
  Decoding* decoding;
  PyObject* errors;
  bool busy;
};

struct EncoderObject {
  PyObject_HEAD
  EncodeStream* stream;
  PyObject* errors;
  bool partnerDue;
  bool busy;
};

// Marks an object busy for the length of a call.
class BusyMark {
 public:
  explicit BusyMark(bool& busy) : busy_(busy), taken_(!busy) {
    if (taken_) {
      busy_ = true;
    } else {
      PyErr_SetString(PyExc_RuntimeError, "the codec object is in use by another call");
    }
  }
  ~BusyMark() {
    if (taken_) busy_ = false;
  }
  explicit operator bool() const { return taken_; }

 private:
  bool& busy_;
  const bool taken_;
};

template <class Object, class Stream>
int InitWithStream(Object* self, PyObject* args, PyObject* kwargs, Stream*& stream) {
  static const char* keywords[] = {"errors", nullptr};
  PyObject* errors = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|U", const_cast<char**>(keywords), &errors)) {
    return -1;
  }
  if (errors == nullptr) errors = PyUnicode_FromString("strict");
  else Py_INCREF(errors);
  if (errors == nullptr) return -1;
  Py_XSETREF(self->errors, errors);
  if (stream == nullptr) stream = new (std::nothrow) Stream();
  if (stream == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

// Frees an incremental object: its stream (the member `Stream`), its errors name and itself.
template <class Object, auto Stream>
void DeallocWithStream(Object* self) {
  delete (self->*Stream);
  Py_XDECREF(self->errors);
  Py_TYPE(self)->tp_free(reinterpret_cast<PyObject*>(self));
}

template <class Object>
bool ErrorsName(Object* self, const char** name) {
  return HandlerName(self->errors, name);
}

int DecoderInit(DecoderObject* self, PyObject* args, PyObject* kwargs) {
  if (InitWithStream(self, args, kwargs, self->decoding) < 0) return -1;
  self->decoding->Restart();
  return 0;
}

PyObject* DecoderDecode(DecoderObject* self, PyObject* const* args, Py_ssize_t count,
                        PyObject* keywords) {
  PyObject* data;
  int final;
  if (!InputAndFinal("decode", args, count, keywords, &data, &final)) return nullptr;
  if (PyUnicode_Check(data)) {
    PyErr_SetString(PyExc_TypeError, "decode() takes a bytes-like object, not 'str'");
    return nullptr;
  }
  const char* handler;
  if (self->decoding == nullptr || !ErrorsName(self, &handler)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "decoder not initialised");
    return nullptr;
  }
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  Py_buffer buffer;
  if (PyObject_GetBuffer(data, &buffer, PyBUF_SIMPLE) < 0) return nullptr;
  // The held bytes lie in the stream, which writes over them: the handlers get a copy.
  const std::string_view heldNow = self->decoding->stream.Held();
  char held[DecodeStream::kMaxHeldBytes];
  std::memcpy(held, heldNow.data(), heldNow.size());
  const DecodeInput in{{held, heldNow.size()},
                       {static_cast<const char*>(buffer.buf), static_cast<std::size_t>(buffer.len)},
                       heldNow.empty() && PyBytes_CheckExact(data) ? data : nullptr};
  StrWriter sink(DecodedCharactersAtMost(in));
  const bool decoded = DecodeOnto(*self->decoding, in, final != 0, handler, sink);
  PyBuffer_Release(&buffer);
  return decoded ? sink.Take() : nullptr;
}

PyObject* DecoderReset(DecoderObject* self, PyObject*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  if (self->decoding != nullptr) self->decoding->Restart();
  Py_RETURN_NONE;
}

PyObject* DecoderGetState(DecoderObject* self, PyObject*) {
  const std::string_view held =
      self->decoding != nullptr ? self->decoding->stream.Held() : std::string_view();
  // Never a null address, which Py_BuildValue would give as None.
  return Py_BuildValue("(y#i)", held.empty() ? "" : held.data(),
                       static_cast<Py_ssize_t>(held.size()), 0);
}

// Takes (bytes held back, 0) as getstate gives it: the bytes are written to a new stream,
// which must hold them all back.
PyObject* DecoderSetState(DecoderObject* self, PyObject* state) {
  const char* bytes;
  Py_ssize_t size;
  int flag;
  if (!PyArg_ParseTuple(state, "y#i:setstate", &bytes, &size, &flag)) return nullptr;
  BusyMark busy(self->busy);
  if (!busy || self->decoding == nullptr) return nullptr;
  Decoding& decoding = *self->decoding;
  decoding.Restart();
  const std::string_view held(bytes, static_cast<std::size_t>(size));
  const bool heldBack = flag == 0 && decoding.stream.Write(held).empty() &&
                        decoding.stream.Held() == held;
  decoding.written = held.size();
  if (!heldBack) {
    decoding.Restart();
    PyErr_SetString(PyExc_ValueError, "not a state of this decoder: (bytes it holds back, 0)");
    return nullptr;
  }
  Py_RETURN_NONE;
}

int EncoderInit(EncoderObject* self, PyObject* args, PyObject* kwargs) {
  if (InitWithStream(self, args, kwargs, self->stream) < 0) return -1;
  self->stream->Finish();
  self->partnerDue = false;
  return 0;
}

PyObject* EncoderEncode(EncoderObject* self, PyObject* const* args, Py_ssize_t count,
                        PyObject* keywords) {
  PyObject* text;
  int final;
  if (!InputAndFinal("encode", args, count, keywords, &text, &final)) return nullptr;
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "encode() takes a str, not '%.100s'", Py_TYPE(text)->tp_name);
    return nullptr;
  }
  const char* handler;
  if (self->stream == nullptr || !ErrorsName(self, &handler)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "encoder not initialised");
    return nullptr;
  }
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  ByteSink sink(2 * PyUnicode_GET_LENGTH(text));
  const bool encoded = EncodeOnto(*self->stream, text, self->partnerDue, handler, sink);
  if (final) self->partnerDue = false;
  return encoded ? sink.TakeBytes() : nullptr;
}

PyObject* EncoderReset(EncoderObject* self, PyObject*) {
  self->partnerDue = false;
  Py_RETURN_NONE;
}

PyObject* EncoderGetState(EncoderObject* self, PyObject*) {
  return PyLong_FromLong(self->partnerDue ? 1 : 0);
}

PyObject* EncoderSetState(EncoderObject* self, PyObject* state) {
  const long value = PyLong_AsLong(state);
  if (value == -1 && PyErr_Occurred()) return nullptr;
  if (value != 0 && value != 1) {
    PyErr_SetString(PyExc_ValueError, "not a state of this encoder: 0 or 1");
    return nullptr;
  }
  self->partnerDue = value == 1;
  Py_RETURN_NONE;
}

#define MIRVANE_METHOD(function) \
  reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))

PyMethodDef decoderMethods[] = {
    {"decode", MIRVANE_METHOD(DecoderDecode), METH_FASTCALL | METH_KEYWORDS,
     "decode(input, final=False) -> str\n\nThe text of the next bytes; bytes whose outcome "
     "depends on what follows are held back until it comes, or until final."},
    {"reset", MIRVANE_METHOD(DecoderReset), METH_NOARGS, "Forgets the bytes held back."},
    {"getstate", MIRVANE_METHOD(DecoderGetState), METH_NOARGS,
     "(bytes held back, 0): all the state the decoder keeps."},
    {"setstate", MIRVANE_METHOD(DecoderSetState), METH_O, "Restores a state getstate gave."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef encoderMethods[] = {
    {"encode", MIRVANE_METHOD(EncoderEncode), METH_FASTCALL | METH_KEYWORDS,
     "encode(input, final=False) -> bytes\n\nThe escaped GB2312 of the next characters, all of "
     "them: nothing is held back."},
    {"reset", MIRVANE_METHOD(EncoderReset), METH_NOARGS, "Starts a new text."},
    {"getstate", MIRVANE_METHOD(EncoderGetState), METH_NOARGS,
     "1 when the next unit is the partner of a surrogate already written (and is escaped "
     "whatever it is), else 0."},
    {"setstate", MIRVANE_METHOD(EncoderSetState), METH_O, "Restores a state getstate gave."},
    {nullptr, nullptr, 0, nullptr}};

PyMemberDef decoderMembers[] = {
    {"errors", T_OBJECT_EX, offsetof(DecoderObject, errors), 0, "The error handler's name."},
    {nullptr, 0, 0, 0, nullptr}};

PyMemberDef encoderMembers[] = {
    {"errors", T_OBJECT_EX, offsetof(EncoderObject, errors), 0, "The error handler's name."},
    {nullptr, 0, 0, 0, nullptr}};

PyTypeObject decoderType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject encoderType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool AddType(PyObject* module, PyTypeObject& type, const char* name, const char* qualified,
             Py_ssize_t size, destructor dealloc, initproc init, PyMethodDef* methods,
             PyMemberDef* members, const char* doc) {
  type.tp_name = qualified;
  type.tp_basicsize = size;
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  type.tp_dealloc = dealloc;
  type.tp_init = init;
  type.tp_new = PyType_GenericNew;
  type.tp_methods = methods;
  type.tp_members = members;
  type.tp_doc = doc;
  if (PyType_Ready(&type) < 0) return false;
  Py_INCREF(&type);
  if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(&type)) < 0) {
    Py_DECREF(&type);
    return false;
  }
  return true;
}

}  // namespace

constexpr auto kDecoderDealloc = DeallocWithStream<DecoderObject, &DecoderObject::decoding>;
constexpr auto kEncoderDealloc = DeallocWithStream<EncoderObject, &EncoderObject::stream>;

bool AddIncrementalTypes(PyObject* module) {
  return AddType(module, decoderType, "IncrementalDecoder", "mirvane._mirvane.IncrementalDecoder",
                 sizeof(DecoderObject), reinterpret_cast<destructor>(kDecoderDealloc),
                 reinterpret_cast<initproc>(DecoderInit), decoderMethods, decoderMembers,
                 "IncrementalDecoder(errors='strict')\n\nDecodes escaped GB2312 that comes in "
                 "pieces, over the core's DecodeStream.") &&
         AddType(module, encoderType, "IncrementalEncoder", "mirvane._mirvane.IncrementalEncoder",
                 sizeof(EncoderObject), reinterpret_cast<destructor>(kEncoderDealloc),
                 reinterpret_cast<initproc>(EncoderInit), encoderMethods, encoderMembers,
                 "IncrementalEncoder(errors='strict')\n\nEncodes text that comes in pieces, over "
                 "the core's EncodeStream.");
}

}  // namespace mirvane::python
