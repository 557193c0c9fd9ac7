// Pieces of an input converted on worker threads, each piece on its own, and handed back in
// the order they came: the machinery of `mirvane -j`. Only the thread that made the pool
// calls it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversions.h"

namespace mirvane::tool {

// A piece of an input, cut where nothing spans the cut, and what converting it gave.
struct Piece {
  std::string_view Input() const { return {bytes.data(), size}; }

  std::vector<char> bytes;       // the piece's bytes, and room for more
  std::size_t size = 0;          // how many of them there are
  std::uint64_t offset = 0;      // the input offset of its first byte
  std::string output;            // its whole conversion; nothing of it once it is refused
  std::optional<Fault> refusal;  // its offset counted from the start of the input
  bool converted = false;
};

// Converts `piece` with `conversion`, which ends up ready for the next input.
void ConvertPiece(Direction direction, std::unique_ptr<Conversion>& conversion, Piece& piece);

class PiecePool {
 public:
  // `threads` workers, started at the first Submit, and room for two pieces more than they
  // convert at once, so that none waits while the oldest piece's output is written.
  PiecePool(Direction direction, unsigned threads);
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;
  ~PiecePool();  // lets the workers finish the pieces they hold, then ends them

  bool Full() const { return submitted_ - released_ == pieces_.size(); }
  bool Empty() const { return submitted_ == released_; }
  // The piece to fill next, while the pool is not Full.
  Piece& Vacant() { return pieces_[submitted_ % pieces_.size()]; }
  // Hands the vacant piece to the workers.
  void Submit();
  // The oldest piece submitted and not yet released, once it is converted.
  Piece& Oldest();
  // Whether there is an oldest piece and it is converted.
  bool OldestConverted();
  // Frees the oldest piece's room for a new one.
  void Release() { ++released_; }
  // Waits for every piece submitted, and releases them.
  void Discard();

 private:
  void Start();
  void Work();

  const Direction direction_;
  const unsigned threadCount_;
  std::unique_ptr<Conversion> own_;  // the caller's, when no worker could be started
  std::vector<Piece> pieces_;        // a ring: piece k of the input in slot k modulo its size
  std::size_t submitted_ = 0;        // by the caller; read by the workers under the lock
  std::size_t released_ = 0;         // by the caller only
  std::size_t taken_ = 0;            // pieces the workers have begun, under the lock
  bool ending_ = false;
  std::mutex mutex_;
  std::condition_variable submittedOne_;
  std::condition_variable convertedOne_;
  std::vector<std::thread> threads_;
};

}  // namespace mirvane::tool
