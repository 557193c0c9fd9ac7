// BlockWriter: builds a value in place in one heap block, so that the block becomes the value
// itself and nothing is copied at the end. Room is made as it is needed, by growing the block
// by half again, never past what one block can hold, and the unused tail goes back to the heap
// when the value is finished.
#pragma once

#include <mirvane/codec.h>

#include <cstdint>
#include <cstring>

#include "values/owned.h"

namespace mirvane {

class BlockWriter {
 public:
  // A block with `headerSize` bytes before the value (written by the caller once finished)
  // and room for `room` bytes of it, or for as many as a block can hold.
  BlockWriter(std::int64_t headerSize, std::int64_t room);
  // Writes into a block kept between uses, from its start; Keep hands it back.
  explicit BlockWriter(detail::OutputBlock&& kept);

  const std::uint8_t* Data() const { return block_.Get() + headerSize_; }
  std::uint8_t* End() const { return block_.Get() + headerSize_ + written_; }
  std::int64_t Room() const { return capacity_ - written_; }
  std::int64_t Written() const { return written_; }

  // Makes sure that at least `n` more bytes fit; more than a block can hold is fatal.
  void MakeRoom(std::int64_t n) {
    if (Room() < n) Grow(n, /*atMost=*/false);
  }
  // Makes room for `n` more bytes, a bound of what may come, or for as many as a block can
  // still hold: the bytes that actually come may fit where the bound does not.
  void MakeRoomUpTo(std::int64_t n) {
    if (Room() < n) Grow(n, /*atMost=*/true);
  }
  // Ends the process: the value needs more than the room a block can hold.
  [[noreturn]] void ReportFull() const;

  // Counts `n` bytes written at End() as part of the value.
  void Advance(std::int64_t n) { written_ += n; }
  // Writes `n` bytes, making room for them.
  void Append(const void* bytes, std::int64_t n) {
    MakeRoom(n);
    std::memcpy(End(), bytes, static_cast<std::size_t>(n));
    written_ += n;
  }
  // Forgets everything written after the first `kept` bytes.
  void Rewind(std::int64_t kept = 0) { written_ = kept; }

  // The block, header and the bytes written; the writer is empty afterwards.
  std::uint8_t* Finish();
  // The block with its room, for the next use; what was written stays readable in it.
  detail::OutputBlock Keep();

 private:
  void Grow(std::int64_t n, bool atMost);
  std::int64_t Ceiling() const;

  const std::int64_t headerSize_;
  Owned<std::uint8_t> block_;
  std::int64_t capacity_;
  std::int64_t written_ = 0;
};

}  // namespace mirvane
