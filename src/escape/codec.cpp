// The C++ core's types over the decoder and the encoder: the same code the exported functions
// call, with the results handed to the caller instead of kept in slots. The streams walk each
// piece with the same code as well, holding back between pieces only the few bytes or the one
// unit whose outcome depends on what follows.
#include <mirvane/codec.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "encoding/gb2312_tables.h"
#include "escape/decoder.h"
#include "escape/encoder.h"
#include "escape/faults.h"
#include "shell/heap.h"
#include "values/block_writer.h"

namespace mirvane {

Text::Text(Text&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      data_(std::exchange(other.data_, "")),
      size_(std::exchange(other.size_, 0)) {}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    ReleaseBlock(block_);
    block_ = std::exchange(other.block_, nullptr);
    data_ = std::exchange(other.data_, "");
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Text::~Text() { ReleaseBlock(block_); }

namespace {

// Why `fill` could not fill its half of the tables, if it could not.
std::optional<TablesUnavailable> Unavailable(bool (*fill)(TablesUnavailable&)) {
  TablesUnavailable unavailable;
  if (fill(unavailable)) return std::nullopt;
  return unavailable;
}

}  // namespace

std::optional<TablesUnavailable> ReadyToDecode() noexcept {
  return Unavailable(FillDecodingTables);
}

std::optional<TablesUnavailable> ReadyToEncode() noexcept {
  return Unavailable(FillEncodingTables);
}

Decoded Codec::Decode(std::string_view escapedGb2312, DecodeOptions options) {
  DecodedText decoded = DecodeEscapes(escapedGb2312, options);
  CountedBytes* block = decoded.utf8.Release();
  const auto* utf8 = reinterpret_cast<const char*>(BytesData(block));
  Text text(block, utf8, static_cast<std::size_t>(BytesLength(block) - 4));
  const auto faults = static_cast<std::uint64_t>(decoded.faults);
  if (decoded.invalidAt < 0) return {std::move(text), std::nullopt, faults};
  return {std::move(text), static_cast<std::uint64_t>(decoded.invalidAt), faults};
}

Text Codec::Encode(std::u16string_view units) {
  std::int64_t length;
  char* text =
      EncodeEscapes(units.data(), static_cast<std::int64_t>(units.size()), length).Release();
  return Text(text, text, static_cast<std::size_t>(length));
}

namespace detail {

OutputBlock::OutputBlock(OutputBlock&& other) noexcept
    : block(std::exchange(other.block, nullptr)), capacity(std::exchange(other.capacity, 0)) {}

OutputBlock& OutputBlock::operator=(OutputBlock&& other) noexcept {
  if (this != &other) {
    ReleaseBlock(block);
    block = std::exchange(other.block, nullptr);
    capacity = std::exchange(other.capacity, 0);
  }
  return *this;
}

OutputBlock::~OutputBlock() { ReleaseBlock(block); }

}  // namespace detail

namespace {

// What a writer holds, as text, left readable in the block it hands back to `kept`.
std::string_view KeepWritten(BlockWriter& output, detail::OutputBlock& kept) {
  const std::string_view written(reinterpret_cast<const char*>(output.Data()),
                                 static_cast<std::size_t>(output.Written()));
  kept = output.Keep();
  return written;
}

// Held-back bytes are walked again together with this many bytes of the next piece: enough
// for the walk to get past them, since it holds back no more than kDecoderMostHeld.
constexpr std::size_t kJoinedFromPiece = 64;
static_assert(kDecoderMostHeld < DecodeStream::kMaxHeldBytes);
static_assert(kJoinedFromPiece > 2 * DecodeStream::kMaxHeldBytes);

}  // namespace

std::optional<std::uint64_t> DecodeStream::InvalidAt() const noexcept {
  if (state_->invalidAt < 0) return std::nullopt;
  return static_cast<std::uint64_t>(state_->invalidAt);
}

std::string_view DecodeStream::Held() const noexcept {
  if (state_->finished || Refused()) return {};
  return {reinterpret_cast<const char*>(state_->held), state_->heldSize};
}

bool DecodeStream::Refused() const noexcept {
  return options_.errors == Errors::kStrict && state_->invalidAt >= 0;
}

void DecodeStream::Count(const DecodedWithFaults& walked, std::uint64_t walkedAt) {
  State& state = *state_;
  if (state.invalidAt < 0 && walked.firstFault >= 0) {
    state.invalidAt = static_cast<std::int64_t>(walkedAt) + walked.firstFault;
  }
  state.faults += static_cast<std::uint64_t>(walked.faults);
}

void DecodeStream::Hold(const char* bytes, std::size_t size, std::uint64_t at) {
  State& state = *state_;
  std::memcpy(state.held, bytes, size);
  state.heldSize = size;
  state.heldAt = at;
}

namespace {

// UTF-16 units written as bytes into a block of the heap, whose start is aligned for them.
std::u16string_view UnitsOf(std::string_view bytes) {
  return {reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2};
}

}  // namespace

std::string_view DecodeStream::Write(std::string_view piece) {
  return WriteIn(DecodedForm::kUtf8, piece);
}

std::string_view DecodeStream::Finish() { return FinishIn(DecodedForm::kUtf8); }

std::u16string_view DecodeStream::WriteUtf16(std::string_view piece) {
  return UnitsOf(WriteIn(DecodedForm::kUtf16, piece));
}

std::u16string_view DecodeStream::FinishUtf16() { return UnitsOf(FinishIn(DecodedForm::kUtf16)); }

std::string_view DecodeStream::WriteIn(DecodedForm form, std::string_view piece) {
  State& state = *state_;
  if (state.finished) state = State{};  // a new input
  if (Refused() || piece.empty()) return {};
  BlockWriter output(std::move(output_));
  const std::uint64_t pieceAt = state.heldAt + state.heldSize;  // the input offset of the piece
  std::size_t from = 0;  // where the walk of the piece begins
  if (state.heldSize > 0) {
    std::array<char, kMaxHeldBytes + kJoinedFromPiece> joined;
    const std::size_t taken = std::min(piece.size(), kJoinedFromPiece);
    std::memcpy(joined.data(), state.held, state.heldSize);
    std::memcpy(joined.data() + state.heldSize, piece.data(), taken);
    const std::size_t joinedSize = state.heldSize + taken;
    const DecodedWithFaults walked =
        DecodeOntoWith(options_, output, {joined.data(), joinedSize}, /*last=*/false, form);
    Count(walked, state.heldAt);
    const auto stop = static_cast<std::size_t>(walked.stop);
    if (walked.refused) return KeepWritten(output, output_);
    if (taken == piece.size()) {
      Hold(joined.data() + stop, joinedSize - stop, state.heldAt + stop);
      return KeepWritten(output, output_);
    }
    from = stop - state.heldSize;  // the walk got past the held bytes, into the piece
  }
  const DecodedWithFaults walked =
      DecodeOntoWith(options_, output, piece.substr(from), /*last=*/false, form);
  Count(walked, pieceAt + from);
  const std::size_t stop = from + static_cast<std::size_t>(walked.stop);
  if (!walked.refused) Hold(piece.data() + stop, piece.size() - stop, pieceAt + stop);
  return KeepWritten(output, output_);
}

std::string_view DecodeStream::FinishIn(DecodedForm form) {
  State& state = *state_;
  if (state.finished) return {};
  state.finished = true;
  BlockWriter output(std::move(output_));
  if (!Refused() && state.heldSize > 0) {
    Count(DecodeOntoWith(options_, output,
                         {reinterpret_cast<const char*>(state.held), state.heldSize},
                         /*last=*/true, form),
          state.heldAt);
  }
  return KeepWritten(output, output_);
}

std::string_view EncodeStream::Write(std::u16string_view units) {
  State& state = *state_;
  if (state.finished) state = State{};  // a new input
  if (state.ended || units.empty()) return {};
  BlockWriter output(std::move(output_));
  // Two bytes a unit, as Chinese text takes, and the escapes of a held surrogate and its
  // partner; other escapes grow the block.
  output.MakeRoomUpTo(2 * static_cast<std::int64_t>(units.size()) + 12);
  std::size_t from = 0;
  if (state.holding) {  // the held surrogate and its partner, escaped as a pair
    const char16_t pair[2] = {state.held, units[0]};
    EncodeOnto(output, pair, 2, /*last=*/false);
    state.holding = false;
    from = 1;
  }
  const EncodedPiece walked =
      EncodeOnto(output, units.data() + from, static_cast<std::int64_t>(units.size() - from),
                 /*last=*/false);
  const std::size_t stop = from + static_cast<std::size_t>(walked.stop);
  state.ended = walked.ended;
  if (!state.ended && stop < units.size()) {
    state.held = units[stop];
    state.holding = true;
  }
  return KeepWritten(output, output_);
}

std::string_view EncodeStream::Finish() {
  State& state = *state_;
  if (state.finished) return {};
  state.finished = true;
  BlockWriter output(std::move(output_));
  if (state.holding) EncodeOnto(output, &state.held, 1, /*last=*/true);
  state.holding = false;
  return KeepWritten(output, output_);
}

}  // namespace mirvane
