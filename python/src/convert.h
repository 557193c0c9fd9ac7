// The conversions of the package, on the core's streams: inputs of any size go through them
// in bounded pieces, with the GIL released while a large piece converts, and faults go to
// Python's error handlers as its own codecs send them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <mirvane/codec.h>

#include <cstdint>
#include <string_view>

#include "sink.h"

namespace mirvane::python {

inline constexpr const char kCodecName[] = "gb2312-escaped";

// How a call meets faults: where Python's handler of that name does what one of the core's
// modes does (strict, replace, ignore), the stream's mode; any other handler is called at each
// fault, the stream refusing there and starting again where the handler says.
struct Handling {
  Errors mode = Errors::kStrict;
  const char* name = nullptr;  // the handler's, null for strict, which raises
};

// A decoding stream, the number of bytes written to it since its input began, from which its
// offsets are read, and the faults met. Offsets outside the stream count every byte given since
// the last Reset, one input after another.
class Decoding {
 public:
  DecodeStream& Stream() { return stream_; }
  std::uint64_t& Written() { return written_; }

  // Makes the stream one of `mode`, carrying over the bytes held back: where a walk stops to
  // wait for what follows does not depend on the mode, so the new stream holds them back too.
  void Use(Errors mode);

  // Ends the input and starts the next, after the bytes written: an empty piece starts it, so
  // that the stream's state, a fault included, is the new input's. The faults stay counted.
  void Restart();

  // Restart, with no fault counted and offsets counted from here.
  void Reset() {
    Restart();
    faults_ = 0;
    start_ = 0;
    firstFault_ = -1;
  }

  // Whether the stream has refused the input at a fault, as only a strict one does.
  bool Refused() const { return mode_ == Errors::kStrict && !stream_; }

  // The faults met since the last Reset, those the handlers were called for included.
  std::uint64_t Faults() const { return faults_ + stream_.Faults(); }
  // The offset of the first of them, or -1.
  std::int64_t FirstFault() const;

 private:
  // Keeps the stream's faults before its state goes.
  void KeepFaults();

  DecodeStream stream_;
  Errors mode_ = Errors::kStrict;
  std::uint64_t written_ = 0;
  // The offset of the stream's first byte, until the first fault: past it, where a handler
  // sends decoding on from there is no longer needed.
  std::uint64_t start_ = 0;
  std::uint64_t faults_ = 0;  // those of inputs before the stream's own
  std::int64_t firstFault_ = -1;
};

// What a decoding call is given: the bytes the stream holds back from earlier calls, which
// stand first in the handlers' object, and the new input. `object`, when not null, is a bytes
// object of exactly those bytes (borrowed).
struct DecodeInput {
  std::string_view held;
  std::string_view input;
  PyObject* object = nullptr;
};

// The most characters the input decodes to, but for the handlers' replacements: one for each
// ASCII byte and one for each two others, since GB2312's characters are pairs of bytes of 80 or
// more. It sizes the str from the start, as tight as it can be for text without escapes.
Py_ssize_t DecodedCharactersAtMost(const DecodeInput& in);

// Decodes the input onto `sink`; with `final` the input ends there. Faults are met as
// `handling` says: a handler is given each with its offset in the object, and decoding starts
// again where the handler says. False with an exception set.
bool DecodeOnto(Decoding& decoding, const DecodeInput& in, bool final, const Handling& handling,
                StrWriter& sink);

// Encodes the str `text` onto `sink`. `partnerDue` says whether its first unit is the partner
// of a surrogate already written, and is set again for what follows: a surrogate at the end is
// written at once, since a text file never ends its encoder's input. A zero character that
// would end the text goes to the handler `errors` (a name, null for strict). The stream is
// finished on return.
bool EncodeOnto(EncodeStream& stream, PyObject* text, bool& partnerDue, const char* errors,
                ByteSink& sink);

// The handling an `errors` argument names: strict for null or None, else the str's, whose
// UTF-8 the handler's name is borrowed from: the caller holds `errors` for as long as it uses
// it. False with TypeError set for anything but a str, ValueError for a zero character in it.
bool HandlingOf(PyObject* errors, Handling& handling);

}  // namespace mirvane::python
