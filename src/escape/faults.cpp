// The walk stops at the first fault it meets. The bytes before the fault must read as the end of
// a text, which the walk did not read them as: it had the fault after them. Only an escape's
// rules look at what follows, and never further than kDecoderMostHeld bytes, so where no
// backslash stands that close before the fault, what the walk wrote is already what the end
// of a text gives; elsewhere the text since the last fault is walked again, with its end where
// the fault is. A text with few faults is so walked about once, and one with a fault every few
// bytes at most twice.
#include "escape/faults.h"

#include <algorithm>
#include <cstring>

namespace mirvane {
namespace {

// Whether a backslash stands among the kDecoderMostHeld bytes of `text` before `at`, none
// before `from`.
bool BackslashBefore(std::string_view text, std::int64_t from, std::int64_t at) {
  const std::int64_t start = std::max(from, at - kDecoderMostHeld - 1);
  return std::memchr(text.data() + start, '\\', static_cast<std::size_t>(at - start)) != nullptr;
}

std::string_view Part(std::string_view text, std::int64_t from, std::int64_t to) {
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void WriteReplacement(BlockWriter& output, DecodedForm form) {
  if (form == DecodedForm::kUtf8) {
    output.Append("\xEF\xBF\xBD", 3);
  } else {
    const char16_t replacement = u'\uFFFD';
    output.Append(&replacement, sizeof replacement);
  }
}

// Where the text from `from` on ends for the walk: at its first zero byte where zero bytes are
// faults, else at its end.
std::int64_t TextEnd(const DecodeOptions& options, std::string_view text, std::int64_t from) {
  const auto size = static_cast<std::int64_t>(text.size());
  if (!options.zeroByteIsFault || from == size) return size;
  const void* zero = std::memchr(text.data() + from, 0, static_cast<std::size_t>(size - from));
  return zero == nullptr ? size : static_cast<const char*>(zero) - text.data();
}

// The first fault among the bytes a walk held back from `stop` to the end of `text`, or -1. The
// last byte is left out: a lead byte there waits for its trail.
std::int64_t FaultHeldBack(BlockWriter& scratch, std::string_view text, std::int64_t stop,
                           DecodedForm form) {
  const auto size = static_cast<std::int64_t>(text.size());
  if (size - stop <= 1) return -1;  // a walk that took the whole text, or all but its last byte
  const auto* held = reinterpret_cast<const std::uint8_t*>(text.data()) + stop;
  if (!std::any_of(held, held + (size - stop - 1),
                   [](std::uint8_t byte) { return byte >= 0x80; })) {
    return -1;
  }
  const std::int64_t mark = scratch.Written();
  const DecodedPiece walked = DecodeOnto(scratch, Part(text, stop, size), /*last=*/true, form);
  scratch.Rewind(mark);
  return walked.invalidAt >= 0 && stop + walked.invalidAt < size - 1 ? stop + walked.invalidAt : -1;
}

// Writes text[from:fault) in place of what a walk wrote from `mark` on, read as a text that ends
// at the fault.
void WalkAgainEndingAt(BlockWriter& output, std::string_view text, std::int64_t from,
                       std::int64_t fault, DecodedForm form, std::int64_t mark) {
  output.Rewind(mark);
  DecodeOnto(output, Part(text, from, fault), /*last=*/true, form);
}

// Where the walk of text[from:] that stopped at `stop` leaves the rest to wait for more. A last
// byte held back may be a lead cut from its trail or a fault, which the walk cannot know yet;
// an escape before it, which may have counted it as a character, waits with it instead, to be
// read with or without it.
std::int64_t WaitingStop(BlockWriter& output, std::string_view text, std::int64_t from,
                         std::int64_t stop, bool last, DecodedForm form, std::int64_t mark) {
  const std::int64_t cutLead = static_cast<std::int64_t>(text.size()) - 1;
  if (last || stop > cutLead || static_cast<std::uint8_t>(text.back()) < 0x80 ||
      !BackslashBefore(text, from, cutLead)) {
    return stop;
  }
  output.Rewind(mark);
  return from + DecodeOnto(output, Part(text, from, cutLead), /*last=*/false, form).stop;
}

}  // namespace

DecodedWithFaults DecodeOntoWith(const DecodeOptions& options, BlockWriter& output,
                                 std::string_view text, bool last, DecodedForm form) {
  DecodedWithFaults decoded{0, -1, 0, false};
  const auto size = static_cast<std::int64_t>(text.size());
  // The first zero byte from `from` on, sought again only once a fault has passed it: sought
  // after each fault, a text with many faults and no zero would be read to its end each time.
  std::int64_t end = -1;
  for (std::int64_t from = 0;;) {
    if (end < from) end = TextEnd(options, text, from);
    const std::int64_t mark = output.Written();
    const bool endsHere = last || end < size;
    const bool faultsLikely = decoded.faults > 0;
    const DecodedPiece walked =
        DecodeOnto(output, Part(text, from, end), endsHere, form, faultsLikely);
    std::int64_t fault = end;  // a zero byte, unless the walk stopped before it
    if (walked.invalidAt >= 0) {
      fault = from + walked.invalidAt;
      if (BackslashBefore(text, from, fault))
        WalkAgainEndingAt(output, text, from, fault, form, mark);
    } else if (end == size) {
      const std::int64_t stop = from + walked.stop;
      fault = last ? -1 : FaultHeldBack(output, text, stop, form);
      if (fault < 0) {
        decoded.stop = WaitingStop(output, text, from, stop, last, form, mark);
        return decoded;
      }
      // What the walk wrote before the held bytes may have read past the fault among them.
      WalkAgainEndingAt(output, text, from, fault, form, mark);
    }
    if (decoded.firstFault < 0) decoded.firstFault = fault;
    ++decoded.faults;
    if (options.errors == Errors::kStrict) {
      decoded.stop = fault;
      decoded.refused = true;
      return decoded;
    }
    if (options.errors == Errors::kReplace) WriteReplacement(output, form);
    from = fault + 1;
  }
}

}  // namespace mirvane
