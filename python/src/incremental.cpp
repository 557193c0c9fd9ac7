// The incremental decoder and encoder, each over a stream of its own. The decoder's state is
// the bytes its stream holds back; the encoder holds nothing back, and its state is whether
// the next unit is the partner of a surrogate it has written. Both may convert with the GIL
// released, and call error handlers, so every entry point that reads or changes the stream
// raises RuntimeError on an object a call is converting with, on another thread or below.
#include "incremental.h"

#include <cstring>
#include <new>

#include "arguments.h"
#include "convert.h"
#include "tables.h"

namespace mirvane::python {
namespace {

// The Python object proper. Its memory comes from tp_alloc, which runs no C++ constructors, so the
// Decoding is a separate heap object that this one owns.
struct DecoderObject {
  PyObject_HEAD
  Decoding* decoding;
  // An owned reference to the handler's name, replaced as a whole by SetErrors and not read by the
  // conversion itself, which works from a CallHandling.
  PyObject* errors;
  bool busy;
};

// The encoder's counterpart, laid out apart from the decoder; the templates below reach the stream
// of either through a member pointer.
struct EncoderObject {
  PyObject_HEAD
  EncodeStream* stream;
  PyObject* errors;
  // Set when the text so far ended in a surrogate already written; the next call's first unit is
  // then escaped as its partner.
  bool partnerDue;
  bool busy;
};

// Marks an object busy for the length of a call.
class BusyMark {
 public:
  // Reading the flag and setting it is not atomic, so a mark must be made with the GIL held. What
  // it decided is kept in taken_, as busy_ is true afterwards either way.
  explicit BusyMark(bool& busy) : busy_(busy), taken_(!busy) {
    if (taken_) {
      busy_ = true;
    } else {
      PyErr_SetString(PyExc_RuntimeError, "the codec object is in use by another call");
    }
  }
  // A refused mark leaves the flag alone, since it belongs to the call still running; clearing it
  // here would let a further call into the stream.
  ~BusyMark() {
    if (taken_) busy_ = false;
  }
  explicit operator bool() const { return taken_; }

 private:
  bool& busy_;
  const bool taken_;
};

// The stream, and the errors name "strict", are made with the object, so that one made with
// __new__ alone converts as a new one does.
template <class Object, class Stream, Stream* Object::*member>
PyObject* NewWithStream(PyTypeObject* type, PyObject*, PyObject*) {
  // tp_alloc gives zeroed memory: the pointers start null and the flags false, which is what lets
  // a half-made object be released below.
  auto* self = reinterpret_cast<Object*>(type->tp_alloc(type, 0));
  if (self == nullptr) return nullptr;
  self->errors = PyUnicode_InternFromString("strict");
  self->*member = new (std::nothrow) Stream();
  if (self->errors == nullptr || self->*member == nullptr) {
    Py_DECREF(self);
    // A failed intern has set its own exception, which is kept; a failed nothrow new sets none, so
    // MemoryError is raised for it.
    return PyErr_Occurred() ? nullptr : PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(self);
}

// Frees an incremental object: its stream, its errors name and itself.
template <class Object, class Stream, Stream* Object::*member>
void DeallocWithStream(Object* self) {
  // Either member may be null when NewWithStream gave up halfway; delete and Py_XDECREF both
  // accept that.
  delete (self->*member);
  Py_XDECREF(self->errors);
  Py_TYPE(self)->tp_free(reinterpret_cast<PyObject*>(self));
}

// Makes `errors` the object's errors name, after checking that it names a handling; None is
// "strict", as for Python's own codecs.
template <class Object>
bool SetErrors(Object* self, PyObject* errors) {
  Handling handling;
  // The result is thrown away: this call is just the check, made before anything changes, so that
  // a bad value leaves the old name in place. Whether a handler is registered under the name is
  // not looked up here.
  if (!HandlingOf(errors, handling)) return false;
  if (errors == nullptr || errors == Py_None) {
    errors = PyUnicode_InternFromString("strict");
    if (errors == nullptr) return false;
  } else {
    Py_INCREF(errors);
  }
  // Stores the new name before releasing the old one, so code run by that release finds a valid
  // field.
  Py_SETREF(self->errors, errors);
  return true;
}

template <class Object>
PyObject* GetErrors(Object* self, void*) {
  return Py_NewRef(self->errors);
}

template <class Object>
int SetErrorsAttribute(Object* self, PyObject* errors, void*) {
  // Python calls a setter with a null value for `del obj.errors`.
  if (errors == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "errors cannot be deleted");
    return -1;
  }
  // No busy mark is taken: a conversion under way reads the name from its own reference, and the
  // new one counts from the next call.
  return SetErrors(self, errors) ? 0 : -1;
}

// The errors name __init__(errors='strict') is given; the stream is started again after it.
template <class Object>
bool InitErrors(Object* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"errors", nullptr};
  PyObject* errors = nullptr;
  // Without an argument the pointer stays null, which SetErrors turns into "strict"; so a second
  // __init__() also puts back the default name.
  return PyArg_ParseTupleAndKeywords(args, kwargs, "|O", const_cast<char**>(keywords), &errors) &&
         SetErrors(self, errors);
}

// The object's handling for one call, read from a reference to its errors name held for the
// call: another thread may set the name while this one converts without the GIL.
class CallHandling {
 public:
  // The reference comes first because the handling borrows its name from the UTF-8 of this str;
  // the two must live equally long, and a copy of this object would release the reference twice.
  explicit CallHandling(PyObject* errors) : errors_(Py_NewRef(errors)) {
    valid_ = HandlingOf(errors_, handling_);
  }
  ~CallHandling() { Py_DECREF(errors_); }
  CallHandling(const CallHandling&) = delete;
  CallHandling& operator=(const CallHandling&) = delete;

  explicit operator bool() const { return valid_; }
  const Handling& operator*() const { return handling_; }

 private:
  PyObject* const errors_;
  Handling handling_;
  bool valid_;
};

int DecoderInit(DecoderObject* self, PyObject* args, PyObject* kwargs) {
  BusyMark busy(self->busy);
  // The mark is tested first, so an object in use keeps its errors name as well as its stream.
  if (!busy || !InitErrors(self, args, kwargs)) return -1;
  // Reset, not Restart: the fault count and the offsets also begin again.
  self->decoding->Reset();
  return 0;
}

// Decodes one input in the order the state requires: arguments, busy mark, handling, buffer, then
// the conversion. The stream's mode is set inside DecodeOnto, so a changed errors name takes
// effect here without losing held bytes.
PyObject* DecoderDecode(DecoderObject* self, PyObject* const* args, Py_ssize_t count,
                        PyObject* keywords) {
  PyObject* data;
  int final;
  if (!InputAndFinal("decode", args, count, keywords, &data, &final)) return nullptr;
  if (PyUnicode_Check(data)) {
    PyErr_SetString(PyExc_TypeError, "decode() takes a bytes-like object, not 'str'");
    return nullptr;
  }
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  const CallHandling handling(self->errors);
  if (!handling) return nullptr;
  Py_buffer buffer;
  // Taken last of the steps that can fail, so the returns above have no buffer to release; from
  // here on the path must reach PyBuffer_Release.
  if (PyObject_GetBuffer(data, &buffer, PyBUF_SIMPLE) < 0) return nullptr;
  // The held bytes lie in the stream, which writes over them: the handlers get a copy.
  const std::string_view heldNow = self->decoding->Stream().Held();
  char held[DecodeStream::kMaxHeldBytes];
  std::memcpy(held, heldNow.data(), heldNow.size());
  // The caller's object can serve the handlers only if it is exactly the bytes being decoded: a
  // real bytes object with nothing held before it. Otherwise it is null, and DecodeOnto builds a
  // joined copy at the first fault.
  const DecodeInput in{{held, heldNow.size()},
                       {static_cast<const char*>(buffer.buf), static_cast<std::size_t>(buffer.len)},
                       heldNow.empty() && PyBytes_CheckExact(data) ? data : nullptr};
  // An upper bound but for replacements: one ASCII byte and one two-byte character are 3 bytes, 2
  // of them high, giving 3 - 2 / 2 = 2 characters.
  StrWriter sink(DecodedCharactersAtMost(in));
  const bool decoded = DecodeOnto(*self->decoding, in, final != 0, *handling, sink);
  PyBuffer_Release(&buffer);
  return decoded ? sink.Take() : nullptr;
}

PyObject* DecoderReset(DecoderObject* self, PyObject*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  self->decoding->Reset();
  Py_RETURN_NONE;
}

PyObject* DecoderGetState(DecoderObject* self, PyObject*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  // This view points into the stream, so the mark must last until Py_BuildValue has copied the
  // bytes.
  const std::string_view held = self->decoding->Stream().Held();
  // Never a null address, which Py_BuildValue would give as None.
  return Py_BuildValue("(y#i)", held.empty() ? "" : held.data(),
                       static_cast<Py_ssize_t>(held.size()), 0);
}

// Takes (bytes held back, 0) as getstate gives it: the bytes are written to a new stream,
// which must hold them all back.
PyObject* DecoderSetState(DecoderObject* self, PyObject* state) {
  static constexpr char kNotAState[] = "not a state of this decoder: (bytes it holds back, 0)";
  // Checked by hand because PyArg_ParseTuple reports a non-tuple as SystemError, not TypeError.
  if (!PyTuple_Check(state)) {
    PyErr_Format(PyExc_TypeError, "setstate() takes a tuple (bytes, int), not %.100s",
                 Py_TYPE(state)->tp_name);
    return nullptr;
  }
  const char* bytes;
  Py_ssize_t size;
  PyObject* flag;
  if (!PyArg_ParseTuple(state, "y#O!:setstate", &bytes, &size, &PyLong_Type, &flag)) {
    return nullptr;
  }
  BusyMark busy(self->busy);
  // Everything that can be refused without touching the stream comes before this point; the
  // Restart below drops the bytes held so far.
  if (!busy || !DecodingTablesReady()) return nullptr;
  Decoding& decoding = *self->decoding;
  decoding.Restart();
  const std::string_view held(bytes, static_cast<std::size_t>(size));
  int overflow;
  // The tests run left to right: a nonzero flag stops before the write, and the write must give no
  // text and leave precisely these bytes held. Bytes whose outcome is already settled are thus no
  // state.
  const bool heldBack = PyLong_AsLongAndOverflow(flag, &overflow) == 0 && overflow == 0 &&
                        decoding.Stream().Write(held).empty() && decoding.Stream().Held() == held;
  // The stream was written to directly, so the count is set by hand. DecodeOnto subtracts the held
  // bytes from it: with 1 byte held, 1 - 1 = 0 is the offset where the handlers' object begins.
  decoding.Written() = held.size();
  if (!heldBack) {
    // Clears out the rejected bytes; the decoder is left with nothing held, not with its earlier
    // state.
    decoding.Restart();
    PyErr_SetString(PyExc_ValueError, kNotAState);
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* DecoderFaults(DecoderObject* self, void*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  return PyLong_FromUnsignedLongLong(self->decoding->Faults());
}

PyObject* DecoderFirstFault(DecoderObject* self, void*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  // Offsets are never negative, so -1 can stand for no fault and becomes None.
  const std::int64_t at = self->decoding->FirstFault();
  if (at < 0) Py_RETURN_NONE;
  return PyLong_FromLongLong(at);
}

int EncoderInit(EncoderObject* self, PyObject* args, PyObject* kwargs) {
  BusyMark busy(self->busy);
  if (!busy || !InitErrors(self, args, kwargs)) return -1;
  // Finish is called for its effect on the stream; what it returns is dropped.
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
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  const CallHandling handling(self->errors);
  if (!handling) return nullptr;
  ByteSink sink(2 * PyUnicode_GET_LENGTH(text));
  // Just the name is passed on, not the mode: for a zero character even "replace" and "ignore" go
  // through Python's registered handlers.
  const bool encoded = EncodeOnto(*self->stream, text, self->partnerDue, (*handling).name, sink);
  // Without final, a text ending in U+D83D leaves the flag set, and U+DE00 at the start of the
  // next is escaped as its partner. With final the next text stands alone, even if this call
  // failed.
  if (final) self->partnerDue = false;
  return encoded ? sink.TakeBytes() : nullptr;
}

PyObject* EncoderReset(EncoderObject* self, PyObject*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  // The flag is the whole state to clear, since EncodeOnto finishes the stream before it returns
  // from a conversion.
  self->partnerDue = false;
  Py_RETURN_NONE;
}

PyObject* EncoderGetState(EncoderObject* self, PyObject*) {
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  return PyLong_FromLong(self->partnerDue ? 1 : 0);
}

PyObject* EncoderSetState(EncoderObject* self, PyObject* state) {
  if (!PyLong_Check(state)) {
    PyErr_Format(PyExc_TypeError, "setstate() takes an int, not %.100s", Py_TYPE(state)->tp_name);
    return nullptr;
  }
  int overflow;
  const long value = PyLong_AsLongAndOverflow(state, &overflow);
  // A too large int gives -1 and sets overflow, so it is refused along with the values that fit
  // but are neither 0 nor 1. True and False pass, being ints.
  if (overflow != 0 || (value != 0 && value != 1)) {
    PyErr_SetString(PyExc_ValueError, "not a state of this encoder: 0 or 1");
    return nullptr;
  }
  BusyMark busy(self->busy);
  if (!busy) return nullptr;
  self->partnerDue = value == 1;
  Py_RETURN_NONE;
}

// The step through void (*)() keeps compilers from warning about a cast between unlike function
// types. Nothing then checks the signature, so the METH_ flags in the tables must match each
// function's parameters.
#define MIRVANE_METHOD(function) \
  reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))

PyMethodDef decoderMethods[] = {
    {"decode", MIRVANE_METHOD(DecoderDecode), METH_FASTCALL | METH_KEYWORDS,
     "decode(input, final=False) -> str\n\nThe text of the next bytes; bytes whose outcome "
     "depends on what follows are held back until it comes, or until final."},
    {"reset", MIRVANE_METHOD(DecoderReset), METH_NOARGS,
     "Forgets the bytes held back and the faults counted."},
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

// The getter and setter are instantiated for each object type, because `errors` need not lie at
// the same offset in both.
#define MIRVANE_ERRORS(Object)                                                                     \
  {                                                                                                \
    "errors", reinterpret_cast<getter>(GetErrors<Object>),                                         \
        reinterpret_cast<setter>(SetErrorsAttribute<Object>), "The error handler's name.", nullptr \
  }

// A null setter makes an attribute read-only, as both fault attributes are.
PyGetSetDef decoderGetSets[] = {
    MIRVANE_ERRORS(DecoderObject),
    {"faults", reinterpret_cast<getter>(DecoderFaults), nullptr,
     "The faults met since the decoder was made or reset, each a byte that is not GB2312 where "
     "it stands.",
     nullptr},
    {"first_fault", reinterpret_cast<getter>(DecoderFirstFault), nullptr,
     "The offset of the first of them, among the bytes given since then, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyGetSetDef encoderGetSets[] = {MIRVANE_ERRORS(EncoderObject),
                                {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Just the header is set here; AddType fills in the slots at module start.
PyTypeObject decoderType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject encoderType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// What makes one of the two types.
struct TypeParts {
  const char* name;
  const char* qualified;
  Py_ssize_t size;
  newfunc make;
  destructor dealloc;
  initproc init;
  PyMethodDef* methods;
  PyGetSetDef* getSets;
  const char* doc;
};

bool AddType(PyObject* module, PyTypeObject& type, const TypeParts& parts) {
  type.tp_name = parts.qualified;
  type.tp_basicsize = parts.size;
  // Subclasses are allowed, which is why memory is obtained and freed through the type's own
  // tp_alloc and tp_free.
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  type.tp_new = parts.make;
  type.tp_dealloc = parts.dealloc;
  type.tp_init = parts.init;
  type.tp_methods = parts.methods;
  type.tp_getset = parts.getSets;
  type.tp_doc = parts.doc;
  // The slots must be set before this call, which completes the type from them and fills in
  // inherited ones.
  if (PyType_Ready(&type) < 0) return false;
  // PyModule_AddObject takes over a reference only when it succeeds, so one is made for it and
  // dropped again on failure.
  Py_INCREF(&type);
  if (PyModule_AddObject(module, parts.name, reinterpret_cast<PyObject*>(&type)) < 0) {
    Py_DECREF(&type);
    return false;
  }
  return true;
}

}  // namespace

bool AddIncrementalTypes(PyObject* module) {
  constexpr auto kDecoderNew = NewWithStream<DecoderObject, Decoding, &DecoderObject::decoding>;
  constexpr auto kDecoderDealloc =
      DeallocWithStream<DecoderObject, Decoding, &DecoderObject::decoding>;
  constexpr auto kEncoderNew = NewWithStream<EncoderObject, EncodeStream, &EncoderObject::stream>;
  constexpr auto kEncoderDealloc =
      DeallocWithStream<EncoderObject, EncodeStream, &EncoderObject::stream>;
  // The encoder is added only if the decoder was; a failure in either leaves its exception set for
  // the caller.
  return AddType(module, decoderType,
                 {"IncrementalDecoder", "mirvane._mirvane.IncrementalDecoder",
                  sizeof(DecoderObject), kDecoderNew, reinterpret_cast<destructor>(kDecoderDealloc),
                  reinterpret_cast<initproc>(DecoderInit), decoderMethods, decoderGetSets,
                  "IncrementalDecoder(errors='strict')\n\nDecodes escaped GB2312 that comes in "
                  "pieces, over the core's DecodeStream."}) &&
         AddType(module, encoderType,
                 {"IncrementalEncoder", "mirvane._mirvane.IncrementalEncoder",
                  sizeof(EncoderObject), kEncoderNew, reinterpret_cast<destructor>(kEncoderDealloc),
                  reinterpret_cast<initproc>(EncoderInit), encoderMethods, encoderGetSets,
                  "IncrementalEncoder(errors='strict')\n\nEncodes text that comes in pieces, "
                  "over the core's EncodeStream."});
}

}  // namespace mirvane::python
