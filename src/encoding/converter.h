// EncodingConverter: changes the character encoding of a whole buffer through iconv,
// all-or-nothing. Every use opens a conversion, converts one buffer in one call and closes it.
#pragma once

#include <cstdint>

#include "values/counted_bytes.h"

namespace mirvane {

// One open conversion: an iconv descriptor, which holds the conversion's shift state.
enum class ConverterHandle : std::uintptr_t {};

// The handle of a conversion that failed to open.
inline constexpr ConverterHandle InvalidConverter{~std::uintptr_t{0}};

// A conversion from `source` to `target`, named exactly as given (no suffix is added);
// InvalidConverter when iconv cannot open it.
ConverterHandle OpenConverter(const char* source, const char* target);

// The input in the target encoding; absent when the output is empty or the conversion fails
// (an invalid or incomplete sequence, a character the target lacks, output beyond the work
// buffer's bound), so nothing of a failed conversion survives. `succeeded`, when given, is
// cleared first and set on success; an empty input succeeds with an empty output.
OwnedBytes ConvertBytes(ConverterHandle converter, const CountedBytes* input,
                        bool* succeeded = nullptr);

// Releases an open conversion: true when one was released, false for InvalidConverter.
bool CloseConverter(ConverterHandle converter);

// The work buffer of a conversion of L input bytes starts at L bytes and grows by
// L / 2 + 128 bytes at most this many times.
inline constexpr int kMaxEnlargements = 11;

}  // namespace mirvane
