#include "convert.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "handlers.h"
#include "shell/simd.h"
#include "tables.h"

namespace mirvane::python {
namespace {

// Pieces are bounded, so that no input meets the core's limits for one block, large enough
// that the cost of a call vanishes, and small enough that a piece's UTF-16 is still in the
// cache when it is copied into the str; from kWithoutGil bytes on, a piece converts with the
// GIL released.
constexpr std::size_t kDecodePieceBytes = std::size_t{1} << 17;
constexpr Py_ssize_t kEncodePieceCharacters = Py_ssize_t{1} << 15;
constexpr std::size_t kWithoutGil = std::size_t{1} << 16;

// What `write` gives for a piece of `bytes` bytes.
template <class Write>
auto ReleasingGil(std::size_t bytes, Write write) {
  if (bytes < kWithoutGil) return write();
  decltype(write()) output;
  Py_BEGIN_ALLOW_THREADS output = write();
  Py_END_ALLOW_THREADS return output;
}

// The next piece of held-then-input bytes from offset `at` on.
std::string_view PieceAt(const DecodeInput& in, std::size_t at) {
  if (at < in.held.size()) return in.held.substr(at);
  return in.input.substr(at - in.held.size(), kDecodePieceBytes);
}

unsigned char ByteAt(const DecodeInput& in, std::size_t at) {
  const char byte = at < in.held.size() ? in.held[at] : in.input[at - in.held.size()];
  return static_cast<unsigned char>(byte);
}

PyObject* BytesOf(const DecodeInput& in) {
  PyObject* bytes =
      PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(in.held.size() + in.input.size()));
  if (bytes == nullptr) return nullptr;
  std::memcpy(PyBytes_AS_STRING(bytes), in.held.data(), in.held.size());
  std::memcpy(PyBytes_AS_STRING(bytes) + in.held.size(), in.input.data(), in.input.size());
  return bytes;
}

// Hands the fault at object offset `bad` to the handler and appends its replacement; gives
// where decoding goes on, or -1 with an exception set.
Py_ssize_t HandleDecodeFault(const DecodeInput& in, PyObject*& made, std::size_t bad, bool final,
                             const char* errors, StrWriter& sink) {
  const std::size_t total = in.held.size() + in.input.size();
  // A lead byte with nothing after it is a character cut short, as Python's own multibyte
  // codecs say; any other fault is the one byte.
  const unsigned char byte = ByteAt(in, bad);
  const bool cutShort = final && bad + 1 == total && byte >= 0xA1 && byte <= 0xFE;
  PyObject* object = in.object;
  if (object == nullptr) {
    if (made == nullptr) made = BytesOf(in);
    if (made == nullptr) return -1;
    object = made;
  }
  Handled handled;
  if (!CallHandler(PyExc_UnicodeDecodeError, errors, object, static_cast<Py_ssize_t>(bad),
                   static_cast<Py_ssize_t>(cutShort ? total : bad + 1),
                   cutShort ? "incomplete multibyte sequence" : "illegal multibyte sequence",
                   handled)) {
    return -1;
  }
  const bool appended = sink.AppendStr(handled.replacement);
  Py_DECREF(handled.replacement);
  return appended ? handled.resume : -1;
}

// A buffer of UTF-16 units for str data that is not already UTF-16.
class UnitScratch {
 public:
  ~UnitScratch() { PyMem_Free(units_); }
  char16_t* Reserve(Py_ssize_t units) {
    if (units <= capacity_) return units_;
    auto* grown = static_cast<char16_t*>(PyMem_Realloc(units_, sizeof(char16_t) * units));
    if (grown == nullptr) return static_cast<char16_t*>(static_cast<void*>(PyErr_NoMemory()));
    units_ = grown;
    capacity_ = units;
    return units_;
  }

 private:
  char16_t* units_ = nullptr;
  Py_ssize_t capacity_ = 0;
};

// The UTF-16 of text[from:from+characters] in `scratch`, for str kinds other than UCS-2.
std::u16string_view UnitsInScratch(PyObject* text, Py_ssize_t from, Py_ssize_t characters,
                                   UnitScratch& scratch) {
  char16_t* const start = scratch.Reserve(2 * characters);  // two units above U+FFFF
  if (start == nullptr) return {nullptr, 0};
  char16_t* out = start;
  if (PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND) {
    const Py_UCS1* in = PyUnicode_1BYTE_DATA(text) + from;
    for (Py_ssize_t i = 0; i < characters; ++i) *out++ = in[i];
  } else {
    const Py_UCS4* in = PyUnicode_4BYTE_DATA(text) + from;
    for (Py_ssize_t i = 0; i < characters; ++i) {
      Py_UCS4 c = in[i];
      if (c < 0x10000) {
        *out++ = static_cast<char16_t>(c);
      } else {
        c -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 | c >> 10);
        *out++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      }
    }
  }
  return {start, static_cast<std::size_t>(out - start)};
}

// The first zero among `count` characters, or `count`. Each block's least character is found
// by a loop the compiler makes vector code of; Python's own search is slow for a zero in
// two-byte text, whose ASCII characters all hold a zero byte.
template <class Unit>
Py_ssize_t FirstZero(const Unit* characters, Py_ssize_t count) {
  constexpr Py_ssize_t kBlock = 64;
  Py_ssize_t at = 0;
  for (; count - at >= kBlock; at += kBlock) {
    const Unit* const block = characters + at;
    Unit least = block[0];
    for (Py_ssize_t k = 1; k < kBlock; ++k) least = block[k] < least ? block[k] : least;
    if (least == 0) break;
  }
  while (at < count && characters[at] != 0) ++at;
  return at;
}

// The index of the first zero character of text[from:to], or `to`.
Py_ssize_t ZeroAt(PyObject* text, Py_ssize_t from, Py_ssize_t to) {
  const void* data = PyUnicode_DATA(text);
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: {
      const auto* start = static_cast<const Py_UCS1*>(data) + from;
      const void* zero = std::memchr(start, 0, static_cast<std::size_t>(to - from));
      return zero == nullptr ? to : from + (static_cast<const Py_UCS1*>(zero) - start);
    }
    case PyUnicode_2BYTE_KIND:
      return from + FirstZero(static_cast<const Py_UCS2*>(data) + from, to - from);
    default:
      return from + FirstZero(static_cast<const Py_UCS4*>(data) + from, to - from);
  }
}

// Writes the units of text[from:to] to the stream in pieces, their output onto `sink`.
bool WriteUnits(EncodeStream& stream, PyObject* text, Py_ssize_t from, Py_ssize_t to,
                UnitScratch& scratch, ByteSink& sink) {
  while (from < to) {
    const Py_ssize_t characters = std::min(to - from, kEncodePieceCharacters);
    std::u16string_view units;
    if (PyUnicode_KIND(text) == PyUnicode_2BYTE_KIND) {
      // UCS-2 data is the units themselves: read where they stand.
      units = {reinterpret_cast<const char16_t*>(PyUnicode_2BYTE_DATA(text) + from),
               static_cast<std::size_t>(characters)};
    } else {
      units = UnitsInScratch(text, from, characters, scratch);
      if (units.data() == nullptr) return false;
    }
    if (!sink.Append(ReleasingGil(2 * units.size(), [&] { return stream.Write(units); }))) {
      return false;
    }
    from += characters;
  }
  return true;
}

// The escape of the first character of `text`, the partner of a surrogate already written;
// a character above U+FFFF gives its high surrogate as the partner, and its low one starts a
// pair of its own.
bool WritePartner(EncodeStream& stream, PyObject* text, ByteSink& sink) {
  const Py_UCS4 first = PyUnicode_READ_CHAR(text, 0);
  if (first < 0x10000) return sink.AppendEscape(static_cast<std::uint16_t>(first));
  const char16_t low = static_cast<char16_t>(0xDC00 | ((first - 0x10000) & 0x3FF));
  stream.Write({&low, 1});  // held until its partner comes
  return sink.AppendEscape(static_cast<std::uint16_t>(0xD800 | (first - 0x10000) >> 10));
}

// Hands the zero character at `zero` to the handler and writes its replacement; gives where
// encoding goes on, or -1 with an exception set.
Py_ssize_t HandleZero(EncodeStream& stream, PyObject* text, Py_ssize_t zero, const char* errors,
                      UnitScratch& scratch, ByteSink& sink) {
  static constexpr char kReason[] = "a zero character would end the text";
  Handled handled;
  if (!CallHandler(PyExc_UnicodeEncodeError, errors, text, zero, zero + 1, kReason, handled)) {
    return -1;
  }
  PyObject* replacement = handled.replacement;
  bool written;
  if (PyBytes_Check(replacement)) {
    written = sink.Append(
        {PyBytes_AS_STRING(replacement), static_cast<std::size_t>(PyBytes_GET_SIZE(replacement))});
  } else if (ZeroAt(replacement, 0, PyUnicode_GET_LENGTH(replacement)) !=
             PyUnicode_GET_LENGTH(replacement)) {
    // A replacement that would end the text itself fails as the character did.
    CallHandler(PyExc_UnicodeEncodeError, nullptr, text, zero, zero + 1, kReason, handled);
    written = false;
  } else {
    written = WriteUnits(stream, replacement, 0, PyUnicode_GET_LENGTH(replacement), scratch, sink);
  }
  Py_DECREF(replacement);
  return written ? handled.resume : -1;
}

#ifdef MIRVANE_X86_LEVELS
// How many of the first `*at` bytes, rounded down to 64 of them, have their high bit set; moves
// `at` past them.
MIRVANE_TARGET_AVX512_BW std::size_t HighBytesWithAvx512(std::string_view bytes, std::size_t& at) {
  std::size_t high = 0;
  for (; bytes.size() - at >= 64; at += 64) {
    high += static_cast<std::size_t>(
        _mm_popcnt_u64(_mm512_movepi8_mask(_mm512_loadu_si512(bytes.data() + at))));
  }
  return high;
}
#endif

}  // namespace

Py_ssize_t DecodedCharactersAtMost(const DecodeInput& in) {
  const std::string_view bytes = in.input;
  std::size_t high = 0, at = 0;
#ifdef MIRVANE_X86_LEVELS
  if (ActiveSimdLevel() == SimdLevel::kAvx512) high = HighBytesWithAvx512(bytes, at);
#endif
#if defined(__SSE2__)
  // Sixteen bytes at a time: their high bits, one to a byte, summed in two halves by psadbw.
  const __m128i ones = _mm_set1_epi8(1);
  __m128i sums = _mm_setzero_si128();
  for (; bytes.size() - at >= 16; at += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    const __m128i highBits = _mm_and_si128(_mm_srli_epi16(sixteen, 7), ones);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(highBits, _mm_setzero_si128()));
  }
  alignas(16) std::uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
  high += static_cast<std::size_t>(halves[0] + halves[1]);
#endif
  // Eight bytes at a time: their high bits, one to a byte, summed by a multiplication.
  for (; bytes.size() - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    high += ((word >> 7) & 0x0101010101010101u) * 0x0101010101010101u >> 56;
  }
  for (; at < bytes.size(); ++at) high += static_cast<unsigned char>(bytes[at]) >> 7;
  return static_cast<Py_ssize_t>(in.held.size() + bytes.size() - high / 2);
}

std::int64_t Decoding::FirstFault() const {
  if (firstFault_ >= 0 || !stream_.InvalidAt()) return firstFault_;
  return static_cast<std::int64_t>(start_ + *stream_.InvalidAt());
}

void Decoding::KeepFaults() {
  firstFault_ = FirstFault();
  faults_ += stream_.Faults();
}

void Decoding::Use(Errors mode) {
  if (mode == mode_) return;
  const std::string_view heldNow = stream_.Held();
  char held[DecodeStream::kMaxHeldBytes];
  std::memcpy(held, heldNow.data(), heldNow.size());
  KeepFaults();
  stream_ = DecodeStream(DecodeOptions{mode, /*zeroByteIsFault=*/false});
  mode_ = mode;
  stream_.Write({held, heldNow.size()});
  start_ += written_ - heldNow.size();
  written_ = heldNow.size();
}

void Decoding::Restart() {
  stream_.Finish();
  KeepFaults();
  stream_.Write({});
  start_ += written_;
  written_ = 0;
}

bool DecodeOnto(Decoding& decoding, const DecodeInput& in, bool final, const Handling& handling,
                StrWriter& sink) {
  if (!DecodingTablesReady()) return false;
  decoding.Use(handling.mode);
  DecodeStream& stream = decoding.Stream();
  const std::size_t total = in.held.size() + in.input.size();
  std::size_t at = in.held.size();  // the next byte to write: the held ones are in the stream
  // The stream offset of the object's first byte.
  std::int64_t origin =
      static_cast<std::int64_t>(decoding.Written()) - static_cast<std::int64_t>(in.held.size());
  PyObject* made = nullptr;  // the handlers' object, made at the first fault when not given
  bool ok = true;
  while (ok) {
    while (ok && at < total && !decoding.Refused()) {
      const std::string_view piece = PieceAt(in, at);
      ok = sink.AppendUtf16(ReleasingGil(piece.size(), [&] { return stream.WriteUtf16(piece); }));
      decoding.Written() += piece.size();
      at += piece.size();
    }
    if (ok && !decoding.Refused() && final) {
      ok = sink.AppendUtf16(stream.FinishUtf16());
      if (!decoding.Refused()) decoding.Restart();
    }
    if (!ok || !decoding.Refused()) break;
    const auto bad =
        static_cast<std::size_t>(static_cast<std::int64_t>(*stream.InvalidAt()) - origin);
    decoding.Restart();
    const Py_ssize_t resume = HandleDecodeFault(in, made, bad, final, handling.name, sink);
    ok = resume >= 0;
    at = static_cast<std::size_t>(resume);
    origin = -static_cast<std::int64_t>(at);  // the stream starts again at `at`
  }
  Py_XDECREF(made);
  if (!ok) decoding.Restart();
  return ok;
}

bool EncodeOnto(EncodeStream& stream, PyObject* text, bool& partnerDue, const char* errors,
                ByteSink& sink) {
  if (!EncodingTablesReady()) return false;
  UnitScratch scratch;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  Py_ssize_t at = 0;
  bool ok = true;
  if (partnerDue && length > 0) {  // an empty text leaves the partner due
    ok = WritePartner(stream, text, sink);
    partnerDue = false;
    at = 1;
  }
  while (ok && at < length) {
    // A piece is searched for a zero just before it is written, while it is in the cache.
    const Py_ssize_t pieceEnd = std::min(length, at + kEncodePieceCharacters);
    const Py_ssize_t zero = ZeroAt(text, at, pieceEnd);
    ok = WriteUnits(stream, text, at, zero, scratch, sink);
    at = zero;
    if (!ok || zero == pieceEnd) continue;
    const std::string_view held = stream.Finish();
    if (!held.empty()) {  // a surrogate waited: the zero is its partner, escaped like any
      ok = sink.Append(held) && sink.AppendEscape(0);
      at = zero + 1;
      continue;
    }
    at = HandleZero(stream, text, zero, errors, scratch, sink);
    ok = at >= 0;
  }
  const std::string_view held = stream.Finish();  // a surrogate at the end, written at once
  if (ok && !held.empty()) {
    ok = sink.Append(held);
    partnerDue = true;
  }
  return ok;
}

bool HandlingOf(PyObject* errors, Handling& handling) {
  handling = Handling{};
  if (errors == nullptr || errors == Py_None) return true;
  if (!PyUnicode_Check(errors)) {
    PyErr_Format(PyExc_TypeError, "errors must be a str or None, not %.100s",
                 Py_TYPE(errors)->tp_name);
    return false;
  }
  Py_ssize_t size;
  const char* name = PyUnicode_AsUTF8AndSize(errors, &size);
  if (name == nullptr) return false;
  if (std::strlen(name) != static_cast<std::size_t>(size)) {
    PyErr_SetString(PyExc_ValueError, "errors holds a zero character");
    return false;
  }
  // Python's own handlers of these names do what the core's modes do, fault for fault.
  if (std::strcmp(name, "replace") == 0) handling.mode = Errors::kReplace;
  if (std::strcmp(name, "ignore") == 0) handling.mode = Errors::kIgnore;
  if (std::strcmp(name, "strict") != 0) handling.name = name;
  return true;
}

}  // namespace mirvane::python
