// Pieces of an input converted on worker threads, each piece on its own, and written in the
// order they came by whichever worker finishes the oldest: the machinery of `mirvane -j`.
// Only the thread that made the pool calls it, so that it only reads while the workers write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversions.h"

namespace mirvane::tool {

// Writes output bytes; false when that failed, which it has reported.
using WriteOutput = std::function<bool(std::string_view bytes)>;

// An input that may be read at any offset, from several threads at once: a regular file, of
// `size` bytes when it was opened. `read` reads up to `capacity` bytes from `offset` into
// `buffer` and sets `size` to their count, 0 at its end; it gives the system's reason when
// reading fails, and empty text otherwise.
struct InputAt {
  std::function<std::string(char* buffer, std::size_t capacity, std::uint64_t offset,
                            std::size_t& size)>
      read;
  std::uint64_t size = 0;
};

// A piece of an input, cut where nothing spans the cut, and what converting it gave. Its bytes
// are those it holds, or with a source, those the converting thread reads from it.
struct Piece {
  std::string_view Input() const { return {bytes.data(), size}; }

  std::vector<char> bytes;          // the piece's bytes and room for more, unless it has a source
  std::size_t size = 0;             // how many bytes it has
  std::uint64_t offset = 0;         // the input offset of its first byte
  const InputAt* source = nullptr;  // where its bytes are read from, if they are not held
  bool last = false;                // with a source, whether it reads on to the source's end
  std::string output;               // its whole conversion; nothing of it once it is refused
  std::optional<Fault> refusal;     // its offset counted from the start of the input
  FaultTally faults;                // likewise
  std::string readFailure;          // why reading it failed, if it did
  bool converted = false;
  bool byCaller = false;   // whether the thread that submits it converts it, and no worker
  std::size_t number = 0;  // its place in the input, counted from 0, once submitted
};

// Hands the piece's bytes to `take` in blocks of at most `buffer`'s size, until it gives false:
// those it holds, or those read from its source into `buffer`. Gives why reading failed, or
// empty text; an input that ends before the piece does has changed since its size was taken,
// and the pieces of an input read at different times would not fit together.
std::string FeedPiece(const Piece& piece, std::vector<char>& buffer,
                      const std::function<bool(std::string_view block)>& take);

// Reads `capacity` bytes of `input` from `offset`, all of them; gives why that failed.
std::string ReadFully(const InputAt& input, char* buffer, std::size_t capacity,
                      std::uint64_t offset);

// Converts `piece` with `conversion`, which ends up ready for the next input; `buffer` holds
// the bytes read from its source.
void ConvertPiece(Mode mode, std::unique_ptr<Conversion>& conversion, Piece& piece,
                  std::vector<char>& buffer);

class PiecePool {
 public:
  // Up to `threads` workers, started as the pieces submitted keep them all busy, and room for two
  // pieces more than they convert at once, so that none waits while the oldest piece's output is
  // written.
  PiecePool(Mode mode, unsigned threads);
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;
  ~PiecePool();  // lets the workers finish the pieces they hold, then ends them

  // Starts an input, whose pieces' outputs go to `write` until Drain or Discard returns.
  void Begin(const WriteOutput& write);
  // Waits for room for a piece; false once the input has stopped, a piece refused or a write
  // failed, with nothing written after it.
  bool AwaitVacant();
  // The piece to fill next, once AwaitVacant has given true.
  Piece& Vacant() { return pieces_[submitted_ % pieces_.size()]; }
  // Hands the vacant piece to the workers; with `here`, converts it on the calling thread
  // first, for them to write in order. Gives the time converting it took there.
  std::chrono::steady_clock::duration Submit(bool here = false);
  // Whether every piece submitted is written.
  bool Empty();
  // Waits for every piece submitted to be written; false once the input has stopped.
  bool Drain();
  // What stopped the input: the refusal of the first piece refused or the reason reading it
  // failed, or else a failed write.
  const std::optional<Fault>& Refusal() const { return refusal_; }
  const std::string& ReadFailure() const { return readFailure_; }
  bool WriteFailed() const { return writeFailed_; }
  // The faults gone past in the pieces written.
  const FaultTally& Faults() const { return faults_; }
  // Waits for every piece submitted to be done with, written or not, and readies the pool for
  // the next input.
  void Discard();

 private:
  void StartWhenBusy();
  void Work();
  // Writes the converted pieces from the oldest on, unless another thread is doing so; called
  // with `lock` held, which it lets go while it writes.
  void WriteInOrder(std::unique_lock<std::mutex>& lock);
  Piece& Oldest() { return pieces_[released_ % pieces_.size()]; }

  const Mode mode_;
  const unsigned threadCount_;
  std::unique_ptr<Conversion> own_;     // the caller's, when no worker could be started
  std::vector<char> ownBuffer_;         // the bytes it reads
  std::unique_ptr<Conversion> caller_;  // the caller's, for the pieces it converts itself
  bool unstartable_ = false;            // whether the system refused a thread
  std::vector<Piece> pieces_;           // a ring: piece k of the input in slot k modulo its size
  const WriteOutput* write_ = nullptr;
  // Under the lock: the pieces submitted by the caller, begun by the workers and written, and
  // whether a thread is writing, the input has stopped or the workers are to end.
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  std::size_t released_ = 0;
  bool writing_ = false;
  bool stopped_ = false;
  bool ending_ = false;
  std::optional<Fault> refusal_;  // set once, before stopped_
  std::string readFailure_;       // likewise
  bool writeFailed_ = false;      // likewise
  FaultTally faults_;             // taken in as each piece is written
  std::mutex mutex_;
  std::condition_variable submittedOne_;
  std::condition_variable progressed_;  // a piece converted or written, or the input stopped
  std::vector<std::thread> threads_;
};

}  // namespace mirvane::tool
