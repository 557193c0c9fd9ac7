// Decoding under an error mode: the decoder's walk, gone on with past each fault where the
// mode says so.
#pragma once

#include <mirvane/codec.h>

#include <cstdint>
#include <string_view>

#include "escape/decoder.h"
#include "values/block_writer.h"

namespace mirvane {

// How far decoding a piece of text under an error mode went.
struct DecodedWithFaults {
  std::int64_t stop;        // every byte before it is decoded; from it on, nothing
  std::int64_t firstFault;  // the offset of the first fault, or -1
  std::int64_t faults;      // how many faults it met, up to the first when strict
  bool refused;             // strict, a fault stopped it (at `stop`, the first fault)
};

// DecodeOnto of `text` under `options`: zero bytes are faults where the options say so, and at
// each fault the text before it ends there, read by the rules for the end of a text; strict
// stops there, the other modes write U+FFFD or nothing and go on with the next byte as the
// start of a new text.
DecodedWithFaults DecodeOntoWith(const DecodeOptions& options, BlockWriter& output,
                                 std::string_view text, bool last, DecodedForm form);

}  // namespace mirvane
