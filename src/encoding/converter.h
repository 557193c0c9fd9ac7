// EncodingConverter: changes the character encoding of a buffer through iconv. ConvertBytes
// converts a whole buffer all-or-nothing; ConvertRun converts as far as it can, for callers
// that keep a conversion open and deal with each stop themselves.
#pragma once

#include <cstdint>

#include "values/counted_bytes.h"

namespace mirvane {

// One open conversion: an iconv descriptor, which holds the conversion's shift state.
enum class ConverterHandle : std::uintptr_t {};

// The handle of a conversion that failed to open.
inline constexpr ConverterHandle InvalidConverter{~std::uintptr_t{0}};

// A conversion from `source` to `target`, named exactly as given (no suffix is added);
// InvalidConverter when iconv cannot open it, with errno saying why.
ConverterHandle OpenConverter(const char* source, const char* target);

// The input in the target encoding; absent when the output is empty or the conversion fails
// (an invalid or incomplete sequence, a character the target lacks, output beyond the work
// buffer's bound), so nothing of a failed conversion survives. `succeeded`, when given, is
// cleared first and set on success; an empty input succeeds with an empty output.
OwnedBytes ConvertBytes(ConverterHandle converter, const CountedBytes* input,
                        bool* succeeded = nullptr);

// Releases an open conversion: true when one was released, false for InvalidConverter.
bool CloseConverter(ConverterHandle converter);

// Puts an open conversion back in its initial state, as a conversion kept open for many
// buffers needs before each.
void ResetConverter(ConverterHandle converter);

// How far ConvertRun got, and why it stopped there.
struct ConvertedRun {
  enum class Stop {
    kNone,        // the whole input was converted
    kNoRoom,      // the output room ran out before the next character
    kIncomplete,  // the input ends inside a character
    kNotValid,    // an invalid sequence, or a character the target lacks
  };
  std::int64_t consumed;  // input bytes converted
  std::int64_t written;   // output bytes written
  Stop stop;
  bool Complete() const { return stop == Stop::kNone; }
};

// Converts the `length` bytes at `input` into the `room` bytes at `output` as far as it can:
// all of them, or up to the first sequence that is invalid, incomplete or a character the
// target lacks, or up to where the room runs out; the sequence at the stop is left
// unconverted. What stands before the stop is converted and kept, so a caller can deal with
// the stop and go on after it with the same converter.
ConvertedRun ConvertRun(ConverterHandle converter, const void* input, std::int64_t length,
                        void* output, std::int64_t room);

// A conversion opened for one routine's use and closed when it goes out of scope.
class Conversion {
 public:
  Conversion(const char* source, const char* target) : handle_(OpenConverter(source, target)) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  ~Conversion() { CloseConverter(handle_); }
  ConverterHandle Handle() const { return handle_; }

 private:
  ConverterHandle handle_;
};

// The work buffer of a conversion of L input bytes starts at L bytes and grows by
// L / 2 + 128 bytes at most this many times.
inline constexpr int kMaxEnlargements = 11;

}  // namespace mirvane
