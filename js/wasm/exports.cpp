// The WebAssembly module's interface to JavaScript: plain functions over the core's streams,
// with numbers and addresses in linear memory only. A conversion's outcome is left in one
// Outcome record, which JavaScript reads after each call; an instance runs on one thread.
#include <mirvane/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "escape/faults.h"
#include "values/block_writer.h"

#define MIRVANE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// What the last write gave. JavaScript reads it field by field, so its layout is fixed: the
// offsets below are mirrored in js/src/codec.js.
struct Outcome {
  std::uint32_t data;       // 0: the output's address
  std::uint32_t size;       // 4: its size in bytes
  double refusedAt;         // 8: the input offset of a strict refusal, or -1
  double refusedAtUtf8;     // 16: encoding: the UTF-8 offset of the refused unit, or -1
  std::uint32_t thereSize;  // 24: decoding: how many input bytes stand at the refusal, 0 to 2
  std::uint8_t there[4];    // 28: those bytes
  double stop;              // 32: decoding to units: the bytes of the piece decoded
};
static_assert(sizeof(Outcome) == 40);

Outcome outcome;

mirvane::Errors ErrorsFrom(int code) {
  switch (code) {
    case 1:
      return mirvane::Errors::kReplace;
    case 2:
      return mirvane::Errors::kIgnore;
    default:
      return mirvane::Errors::kStrict;
  }
}

void Give(const void* data, std::size_t size) {
  outcome.data = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  outcome.size = static_cast<std::uint32_t>(size);
  outcome.refusedAt = -1;
  outcome.refusedAtUtf8 = -1;
  outcome.thereSize = 0;
}

// A decoding stream that also keeps what a refusal's message shows: the bytes at its offset,
// which lie in the bytes held back before the piece or in the piece itself.
struct Decoder {
  explicit Decoder(mirvane::DecodeOptions options) : stream(options) {}

  void Note(std::string_view held, std::uint64_t heldAt, std::string_view piece) {
    const std::optional<std::uint64_t> at = stream.InvalidAt();
    outcome.refusedAt = static_cast<double>(*at);
    for (std::uint64_t i = *at; i < *at + 2; ++i) {
      char byte;
      if (i >= heldAt && i - heldAt < held.size()) {
        byte = held[static_cast<std::size_t>(i - heldAt)];
      } else if (i >= consumed && i - consumed < piece.size()) {
        byte = piece[static_cast<std::size_t>(i - consumed)];
      } else {
        break;
      }
      outcome.there[outcome.thereSize++] = static_cast<std::uint8_t>(byte);
    }
  }

  mirvane::DecodeStream stream;
  std::uint64_t consumed = 0;  // input bytes written so far
  char held[mirvane::DecodeStream::kMaxHeldBytes];
};

// An encoding stream over units that may hold zeros: a zero that would end the text is a fault,
// refused, replaced by '?' or left out as the errors mode says, and the text after it is a new
// text. Outputs are joined in `joined` when a piece holds such a zero.
struct Encoder {
  explicit Encoder(mirvane::Errors mode) : errors(mode) {}
  ~Encoder() { std::free(joined); }

  // Memory running out is fatal here as in the core: the instance traps.
  void Append(std::string_view bytes) {
    if (joinedSize + bytes.size() > joinedCapacity) {
      const std::size_t capacity = 2 * (joinedSize + bytes.size());
      void* grown = std::realloc(joined, capacity);
      if (grown == nullptr) std::abort();
      joined = static_cast<char*>(grown);
      joinedCapacity = capacity;
    }
    std::memcpy(joined + joinedSize, bytes.data(), bytes.size());
    joinedSize += bytes.size();
  }

  // Writes units[from, to), which hold no zero and are counted, to the stream, its output onto
  // the joined bytes.
  void WriteJoined(const char16_t* from, const char16_t* to) {
    Append(stream.Write({from, static_cast<std::size_t>(to - from)}));
  }

  // After Finish: the stream starts a new input at its next write by itself, and keeps its
  // output block, which holds what Finish gave.
  void Reset() {
    refused = afterHigh = false;
    consumed = consumedUtf8 = 0;
  }

  // The UTF-8 length of `unit` as a text file holds it, a lone surrogate as U+FFFD
  // (three bytes) and a pair as four, the low surrogate's one, its pair cut between pieces or
  // not.
  std::uint64_t Utf8LengthOf(char16_t unit) {
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    const std::uint64_t length = unit < 0x80 ? 1 : unit < 0x800 ? 2 : (low && afterHigh) ? 1 : 3;
    afterHigh = unit >= 0xD800 && unit < 0xDC00;
    return length;
  }

  // The first zero among the `count` units, or their end, and the UTF-8 length of the units
  // before it added to consumedUtf8: one pass over the units, eight at a time where SIMD128 is
  // built, since every piece of input is looked over so.
  const char16_t* ZeroCounting(const char16_t* units, std::size_t count) {
    const char16_t* at = units;
    const char16_t* const end = units + count;
    if (at < end && *at != 0) consumedUtf8 += Utf8LengthOf(*at++);
#if defined(__wasm_simd128__)
    // Each lane counts the bytes past the first of its units' UTF-8, as a negative number of
    // -1 masks, flushed before it could overflow; a low surrogate after a high one gives none.
    const v128_t zero = wasm_i16x8_splat(0);
    const auto surrogateOf = [](v128_t units, std::uint16_t first) {
      return wasm_i16x8_eq(wasm_v128_and(units, wasm_u16x8_splat(0xFC00)), wasm_u16x8_splat(first));
    };
    while (at < end && end - at >= 8) {
      v128_t extra = zero;
      const char16_t* const stop = at + std::min<std::ptrdiff_t>(end - at, 8 * 4096);
      const char16_t* const first = at;
      for (; stop - at >= 8; at += 8) {
        const v128_t eight = wasm_v128_load(at);
        if (wasm_v128_any_true(wasm_i16x8_eq(eight, zero))) break;
        const v128_t before = wasm_v128_load(at - 1);
        const v128_t paired =
            wasm_v128_and(surrogateOf(eight, 0xDC00), surrogateOf(before, 0xD800));
        extra = wasm_i16x8_add(extra, wasm_u16x8_gt(eight, wasm_u16x8_splat(0x7F)));
        extra = wasm_i16x8_add(extra, wasm_u16x8_gt(eight, wasm_u16x8_splat(0x7FF)));
        extra = wasm_i16x8_sub(extra, wasm_i16x8_add(paired, paired));
      }
      const v128_t sums = wasm_i32x4_extadd_pairwise_i16x8(extra);
      const std::int64_t total =
          wasm_i32x4_extract_lane(sums, 0) + wasm_i32x4_extract_lane(sums, 1) +
          wasm_i32x4_extract_lane(sums, 2) + wasm_i32x4_extract_lane(sums, 3);
      consumedUtf8 += static_cast<std::uint64_t>(at - first) + static_cast<std::uint64_t>(-total);
      if (at > first) afterHigh = (at[-1] & 0xFC00) == 0xD800;
      if (at != stop) break;  // a zero in the next eight, or fewer than eight left
    }
#endif
    for (; at < end && *at != 0; ++at) consumedUtf8 += Utf8LengthOf(*at);
    return at;
  }

  mirvane::EncodeStream stream;
  mirvane::Errors errors;
  bool refused = false;
  bool afterHigh = false;
  std::uint64_t consumed = 0;      // units written so far
  std::uint64_t consumedUtf8 = 0;  // their UTF-8 length
  char* joined = nullptr;
  std::size_t joinedSize = 0, joinedCapacity = 0;
};

}  // namespace

MIRVANE_EXPORT(mirvane_allocate) void* Allocate(std::size_t size) { return std::malloc(size); }
MIRVANE_EXPORT(mirvane_outcome) const Outcome* OutcomeRecord() { return &outcome; }

// Fills the tables of both directions; gives null, or why they cannot be filled.
MIRVANE_EXPORT(mirvane_ready) const char* Ready() {
  static mirvane::TablesUnavailable unavailable;
  for (auto ready : {mirvane::ReadyToDecode, mirvane::ReadyToEncode}) {
    if (const auto refused = ready()) {
      unavailable = *refused;
      return unavailable.message;
    }
  }
  return nullptr;
}

MIRVANE_EXPORT(mirvane_decoder_new) Decoder* DecoderNew(int errors) {
  return new (std::nothrow) Decoder(mirvane::DecodeOptions{ErrorsFrom(errors), false});
}
MIRVANE_EXPORT(mirvane_decoder_delete) void DecoderDelete(Decoder* decoder) { delete decoder; }

// Runs one call of the decoder's stream, `piece` its input (empty for Finish), and notes where
// the input was refused if this call refused it. The output is UTF-16 for strings, or UTF-8
// for a program that writes bytes.
template <typename Call>
void DecoderCall(Decoder* decoder, std::string_view piece, Call call) {
  mirvane::DecodeStream& stream = decoder->stream;
  const bool valid = static_cast<bool>(stream);
  const std::string_view before = stream.Held();
  std::memcpy(decoder->held, before.data(), before.size());
  const std::string_view held(decoder->held, before.size());
  const std::uint64_t heldAt = decoder->consumed - held.size();
  const auto output = call(stream);
  Give(output.data(), sizeof output[0] * output.size());
  if (valid && !stream) decoder->Note(held, heldAt, piece);
}

MIRVANE_EXPORT(mirvane_decoder_write)
void DecoderWrite(Decoder* decoder, const char* bytes, std::size_t size, int utf8) {
  const std::string_view piece(bytes, size);
  if (utf8) {
    DecoderCall(decoder, piece, [piece](auto& stream) { return stream.Write(piece); });
  } else {
    DecoderCall(decoder, piece, [piece](auto& stream) { return stream.WriteUtf16(piece); });
  }
  decoder->consumed += size;
}

MIRVANE_EXPORT(mirvane_decoder_finish) void DecoderFinish(Decoder* decoder, int utf8) {
  if (utf8) {
    DecoderCall(decoder, {}, [](auto& stream) { return stream.Finish(); });
  } else {
    DecoderCall(decoder, {}, [](auto& stream) { return stream.FinishUtf16(); });
  }
  decoder->consumed = 0;  // the next write starts a new input
}

MIRVANE_EXPORT(mirvane_encoder_new) Encoder* EncoderNew(int errors) {
  return new (std::nothrow) Encoder(ErrorsFrom(errors));
}
MIRVANE_EXPORT(mirvane_encoder_delete) void EncoderDelete(Encoder* encoder) { delete encoder; }

// Encodes the next `count` units; a strict refusal gives the text before the refused zero, and
// every write after it gives nothing until the input ends.
MIRVANE_EXPORT(mirvane_encoder_write)
void EncoderWrite(Encoder* encoder, const char16_t* units, std::size_t count) {
  mirvane::EncodeStream& stream = encoder->stream;
  const char16_t* const end = units + count;
  const char16_t* from = units;
  if (encoder->refused) return Give("", 0);
  const char16_t* zero = encoder->ZeroCounting(from, count);
  if (zero == end) {  // the usual piece: the stream's own output, not copied
    const std::string_view text = stream.Write({units, count});
    encoder->consumed += count;
    return Give(text.data(), text.size());
  }
  encoder->joinedSize = 0;
  for (; zero != end;
       from = zero + 1, zero = encoder->ZeroCounting(from, static_cast<std::size_t>(end - from))) {
    encoder->WriteJoined(from, zero);
    encoder->Append(stream.Write({zero, 1}));
    if (!stream.Ended()) {  // the zero was a surrogate's partner, and is escaped
      encoder->consumedUtf8 += encoder->Utf8LengthOf(*zero);
      continue;
    }
    encoder->Append(stream.Finish());  // ends the text the zero ended; the next one begins
    if (encoder->errors == mirvane::Errors::kStrict) {
      encoder->refused = true;
      Give(encoder->joined, encoder->joinedSize);
      outcome.refusedAt =
          static_cast<double>(encoder->consumed + static_cast<std::size_t>(zero - units));
      outcome.refusedAtUtf8 = static_cast<double>(encoder->consumedUtf8);
      return;
    }
    if (encoder->errors == mirvane::Errors::kReplace) encoder->Append("?");
    encoder->consumedUtf8 += encoder->Utf8LengthOf(*zero);
  }
  encoder->WriteJoined(from, end);
  encoder->consumed += count;
  Give(encoder->joined, encoder->joinedSize);
}

MIRVANE_EXPORT(mirvane_encoder_finish) void EncoderFinish(Encoder* encoder) {
  const std::string_view text = encoder->stream.Finish();
  if (encoder->refused) {
    Give("", 0);
  } else {
    Give(text.data(), text.size());
  }
  encoder->Reset();  // the next write starts a new input
}

// A whole input decoded to UTF-16 in one block, piece after piece, so that JavaScript makes the
// string of the result with one copy. The caller has all of the input, so nothing is held back
// between pieces: the next piece starts where the last one's walk stopped.
namespace {
mirvane::detail::OutputBlock units;
std::int64_t unitsWritten = 0;
}  // namespace

// Empties the block of units and makes room in it for `room` bytes; the room stays for the
// next inputs.
MIRVANE_EXPORT(mirvane_units_begin) void UnitsBegin(std::size_t room) {
  mirvane::BlockWriter output(std::move(units));
  output.MakeRoomUpTo(static_cast<std::int64_t>(room));
  unitsWritten = 0;
  units = output.Keep();
}

// Decodes the piece onto the units decoded since mirvane_units_begin; `last` when it ends the
// input. The outcome gives all those units, how far the piece was decoded, and a strict
// refusal's offset in the piece.
MIRVANE_EXPORT(mirvane_units_decode)
void UnitsDecode(int errors, const char* bytes, std::size_t size, int last) {
  mirvane::BlockWriter output(std::move(units));
  output.Advance(unitsWritten);  // the units before this piece stay where they are
  const mirvane::DecodedWithFaults walked =
      mirvane::DecodeOntoWith(mirvane::DecodeOptions{ErrorsFrom(errors), false}, output,
                              {bytes, size}, last != 0, mirvane::DecodedForm::kUtf16);
  unitsWritten = output.Written();
  Give(output.Data(), static_cast<std::size_t>(unitsWritten));
  if (walked.refused) outcome.refusedAt = static_cast<double>(walked.firstFault);
  outcome.stop = static_cast<double>(walked.stop);
  units = output.Keep();
}
