// BlockWriter: builds a value in place in one heap block, so that the block becomes the value
// itself and nothing is copied at the end. Room is made as it is needed, by growing the block
// by half again, and the unused tail goes back to the heap when the value is finished.
#pragma once

#include <cstdint>
#include <cstring>

#include "values/owned.h"

namespace mirvane {

class BlockWriter {
 public:
  // A block with `headerSize` bytes before the value (written by the caller once finished)
  // and room for `room` bytes of it.
  BlockWriter(std::int64_t headerSize, std::int64_t room);

  std::uint8_t* End() const { return block_.Get() + headerSize_ + written_; }
  std::int64_t Room() const { return capacity_ - written_; }
  std::int64_t Written() const { return written_; }

  // Makes sure that at least `n` more bytes fit.
  void MakeRoom(std::int64_t n) {
    if (Room() < n) Grow(n);
  }
  // Counts `n` bytes written at End() as part of the value.
  void Advance(std::int64_t n) { written_ += n; }
  // Writes `n` bytes, making room for them.
  void Append(const void* bytes, std::int64_t n) {
    MakeRoom(n);
    std::memcpy(End(), bytes, static_cast<std::size_t>(n));
    written_ += n;
  }
  // Forgets everything written.
  void Rewind() { written_ = 0; }

  // The block, header and the bytes written; the writer is empty afterwards.
  std::uint8_t* Finish();

 private:
  void Grow(std::int64_t n);

  const std::int64_t headerSize_;
  Owned<std::uint8_t> block_;
  std::int64_t capacity_;
  std::int64_t written_ = 0;
};

}  // namespace mirvane
