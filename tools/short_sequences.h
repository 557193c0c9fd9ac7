// A vector reading of the UTF-8 that most text is made of: runs of one-, two- and three-byte
// sequences. It takes only what it can vouch for and leaves the rest, and every fault, to the
// byte-by-byte reading in unit_readers.cpp.
#pragma once

#include <cstddef>

namespace mirvane::tool {

struct ShortSequenceRun {
  std::size_t bytes = 0;  // read from the input
  std::size_t units = 0;  // written, one for each sequence
};

// Reads the run of well-formed one- to three-byte sequences without zero bytes that starts
// `p`'s `n` bytes, a sequence's first byte, writing their units at `out` (room for one unit a
// byte). It may stop anywhere before the run's end, and reads nothing where the processor has
// no AVX-512 VBMI2 or the input is shorter than a vector.
ShortSequenceRun ReadShortSequenceRun(const unsigned char* p, std::size_t n, char16_t* out);

}  // namespace mirvane::tool
