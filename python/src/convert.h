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

// A decoding stream and the number of bytes written to it since its input began, from which
// its offsets are read.
struct Decoding {
  DecodeStream stream;
  std::uint64_t written = 0;

  // Ends the input and starts the next: an empty piece starts it, so that the stream's
  // state, a fault included, is the new input's.
  void Restart() {
    stream.Finish();
    stream.Write({});
    written = 0;
  }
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

// Decodes the input onto `sink`; with `final` the input ends there. A byte that is
// not GB2312 goes to the handler `errors` (a name, null for strict) with its offset in the
// object, and decoding starts again where the handler says. False with an exception set.
bool DecodeOnto(Decoding& decoding, const DecodeInput& in, bool final, const char* errors,
                StrWriter& sink);

// Encodes the str `text` onto `sink`. `partnerDue` says whether its first unit is the partner
// of a surrogate already written, and is set again for what follows: a surrogate at the end is
// written at once, since a text file never ends its encoder's input. A zero character that
// would end the text goes to the handler `errors`. The stream is finished on return.
bool EncodeOnto(EncodeStream& stream, PyObject* text, bool& partnerDue, const char* errors,
                ByteSink& sink);

// The handler name of an `errors` argument: null for strict, or the str's UTF-8 (borrowed
// from it). False with TypeError set for anything but a str.
bool HandlerName(PyObject* errors, const char** name);

}  // namespace mirvane::python
