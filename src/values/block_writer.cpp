#include "values/block_writer.h"

#include <algorithm>

namespace mirvane {
namespace {

// A tail smaller than this stays with the block. Allocators serve blocks this large straight
// from the system, where a returned tail's pages go back to it; a smaller tail would go back to
// the heap, where the pieces it leaves make the next call of the same size take fresh pages.
constexpr std::int64_t kTailWorthReturning = 1 << 20;

}  // namespace

BlockWriter::BlockWriter(std::int64_t headerSize, std::int64_t room)
    : headerSize_(headerSize),
      block_(ScratchBlock<std::uint8_t>(headerSize + room)),
      capacity_(room) {}

void BlockWriter::Grow(std::int64_t n) {
  const std::int64_t capacity = std::max(written_ + n, capacity_ + capacity_ / 2);
  block_ = Owned<std::uint8_t>(
      static_cast<std::uint8_t*>(ResizeBlock(block_.Release(), headerSize_ + capacity)));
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

}  // namespace mirvane
