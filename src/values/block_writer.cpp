#include "values/block_writer.h"

#include <algorithm>
#include <utility>

namespace mirvane {
namespace {

// A tail smaller than this stays with the block. Allocators serve blocks this large straight
// from the system, where a returned tail's pages go back to it; a smaller tail would go back to
// the heap, where the pieces it leaves make the next call of the same size take fresh pages.
constexpr std::int64_t kTailWorthReturning = 1 << 20;

}  // namespace

BlockWriter::BlockWriter(std::int64_t headerSize, std::int64_t room)
    : headerSize_(headerSize),
      block_(ScratchBlock<std::uint8_t>(headerSize + std::min(room, kMaxBlockSize - headerSize))),
      capacity_(std::min(room, kMaxBlockSize - headerSize)) {}

BlockWriter::BlockWriter(detail::OutputBlock&& kept)
    : headerSize_(0),
      block_(static_cast<std::uint8_t*>(std::exchange(kept.block, nullptr))),
      capacity_(std::exchange(kept.capacity, 0)) {}

std::int64_t BlockWriter::Ceiling() const { return kMaxBlockSize - headerSize_; }

void BlockWriter::ReportFull() const { ReportOversizedBlock(headerSize_ + Ceiling() + 1); }

void BlockWriter::Grow(std::int64_t n, bool atMost) {
  std::int64_t needed = written_ + n;
  if (needed > Ceiling()) {
    if (!atMost) ReportOversizedBlock(headerSize_ + needed);
    needed = Ceiling();
  }
  const std::int64_t capacity = std::clamp(capacity_ + capacity_ / 2, needed, Ceiling());
  if (block_.Get() == nullptr) {
    block_ = ScratchBlock<std::uint8_t>(headerSize_ + capacity);
  } else {
    block_ = Owned<std::uint8_t>(
        static_cast<std::uint8_t*>(ResizeBlock(block_.Release(), headerSize_ + capacity)));
  }
  capacity_ = capacity;
}

std::uint8_t* BlockWriter::Finish() {
  if (capacity_ - written_ >= kTailWorthReturning) {
    block_ = Owned<std::uint8_t>(
        static_cast<std::uint8_t*>(ResizeBlock(block_.Release(), headerSize_ + written_)));
  }
  capacity_ = written_ = 0;
  return block_.Release();
}

detail::OutputBlock BlockWriter::Keep() {
  detail::OutputBlock kept;
  kept.block = block_.Release();
  kept.capacity = std::exchange(capacity_, 0);
  written_ = 0;
  return kept;
}

}  // namespace mirvane
