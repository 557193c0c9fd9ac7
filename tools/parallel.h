// One input's conversion, read and written through the caller's functions: block by block on
// the calling thread, or cut into pieces where nothing spans a cut, which convert on several
// threads and whose outputs are written in order. Either way the output is the same bytes, and
// a refused input the same first refusal, at the same offset and with the same message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conversions.h"
#include "hand_over.h"
#include "piece_pool.h"

namespace mirvane::tool {

// The bytes of a piece at most: an input no longer than one converts on the calling thread
// alone, as does a piece in which nothing may be cut. A cut is sought in its last quarter.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// The input bytes of all the pieces in flight together (a piece a thread, and two more), so
// that memory stays the same whatever the thread count; but no piece is smaller than
// kLeastPieceBytes, where the cost of a piece would show.
constexpr std::size_t kPiecesInFlightBytes = 5 * 1024 * 1024;
constexpr std::size_t kLeastPieceBytes = 64 * 1024;

// The pieces of a stream that the reading thread converts to tell whether it is faster so,
// and the fewest and most pieces it hands over before it tries again: a trial that fails
// costs a piece, beside a stream's tens of megabytes.
constexpr HandOverChoice::Turns kStreamTurns{1, 16, 256};

// The bytes of a piece when `threads` threads convert.
std::size_t PieceBytesFor(unsigned threads);

// The most threads a conversion takes.
constexpr unsigned kMaxThreads = 256;

// One thread a processor core, as the system counts them, up to kMaxThreads.
unsigned DefaultThreads();

// The number of threads `text` gives, when it is a whole number from 1 to kMaxThreads.
std::optional<unsigned> ThreadCount(std::string_view text);

// Reads the input's next bytes into `buffer`, at most `capacity`, and sets `size` to their
// count, 0 at its end; gives the system's reason when reading fails, and empty text otherwise.
using ReadInput = std::function<std::string(char* buffer, std::size_t capacity, std::size_t& size)>;

// How an input's conversion ended: what stopped it first, or nothing.
struct Outcome {
  std::optional<Fault> refusal;  // where and why the input was refused
  std::string readFailure;       // why reading it failed
  bool written = true;           // false once writing failed
  FaultTally faults;             // those gone past, once the input converted to its end
};

class InputConverter {
 public:
  // On `threads` threads; with one, block by block on the calling thread. Pieces of other
  // sizes than PieceBytesFor(threads), and other turns than kStreamTurns, are for tests.
  InputConverter(Mode mode, unsigned threads, std::size_t pieceBytes,
                 HandOverChoice::Turns turns = kStreamTurns);
  InputConverter(Mode mode, unsigned threads)
      : InputConverter(mode, threads, PieceBytesFor(threads)) {}

  // Converts the input `read` reads in order; `file`, when there is one, is the same input
  // read at any offset, whose pieces the threads that convert them read themselves, so that
  // no thread copies the bytes of all of them.
  Outcome Convert(const ReadInput& read, const WriteOutput& write, const InputAt* file = nullptr);

 private:
  using Clock = std::chrono::steady_clock;

  Outcome ConvertInBlocks(const ReadInput& read, const WriteOutput& write);
  Outcome ConvertInPieces(const ReadInput& read, const InputAt* file, const WriteOutput& write);
  // Makes `piece` the next piece of the input, from the bytes carried and those `read` gives,
  // or from `file`; gives the offset in it of its last cut, 0 for none, and sets `ended` when
  // it is the input's last piece and `failure` when reading failed.
  std::size_t TakeFromStream(const ReadInput& read, Piece& piece, bool& ended,
                             std::string& failure);
  std::size_t TakeFromFile(const InputAt& file, Piece& piece, bool& ended, std::string& failure);
  bool ConvertHere(const Piece& piece, bool last, const WriteOutput& write, Outcome& outcome);
  bool Deliver(std::string_view converted, const WriteOutput& write, Outcome& outcome);
  // Ends the calling thread's input, taking in its faults, and writes the rest.
  bool FinishHere(const WriteOutput& write, Outcome& outcome);
  bool Drain(Outcome& outcome);
  // `outcome` with what stopped the pool's input: a refused piece, a failed read or write.
  Outcome WithPoolStop(Outcome outcome) const;
  Outcome Stop(Outcome outcome);

  const Mode mode_;
  const unsigned threads_;
  const std::size_t pieceBytes_;
  std::unique_ptr<Conversion> here_;  // the calling thread's conversion
  std::uint64_t hereAt_ = 0;          // the input offset where its input began
  bool uncut_ = false;                // whether that input goes on into the next piece
  PiecePool pool_;
  HandOverChoice choice_;         // for a stream's pieces
  Clock::duration converting_{};  // the time ConvertHere spent converting, writing left out
  std::string carry_;             // the bytes after a piece's cut, which begin the next piece
  std::vector<char> block_;       // the bytes the calling thread reads from a file
};

}  // namespace mirvane::tool
