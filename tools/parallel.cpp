#include "parallel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "cuts.h"

namespace mirvane::tool {
namespace {

// Large enough that a block's system calls and stream calls cost little beside converting
// it, small enough that the block and its output stay in the processor's caches.
constexpr std::size_t kBlockBytes = 256 * 1024;

// The end of a piece read from a file where a cut is sought first; most text has one there.
constexpr std::size_t kNearCutBytes = 4096;

// Reads into the room left in `piece` until it is full or the input ends; gives whether it
// ended, and sets `failure` when reading failed.
bool Fill(Piece& piece, const ReadInput& read, std::string& failure) {
  while (piece.size < piece.bytes.size()) {
    std::size_t size = 0;
    failure = read(piece.bytes.data() + piece.size, piece.bytes.size() - piece.size, size);
    if (!failure.empty()) return false;
    if (size == 0) return true;
    piece.size += size;
  }
  return false;
}

}  // namespace

unsigned DefaultThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

std::size_t PieceBytesFor(unsigned threads) {
  return std::clamp(kPiecesInFlightBytes / (std::size_t{threads} + 2), kLeastPieceBytes,
                    kPieceBytes);
}

std::optional<unsigned> ThreadCount(std::string_view text) {
  unsigned count = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9' || count > kMaxThreads) return std::nullopt;
    count = count * 10 + static_cast<unsigned>(digit - '0');
  }
  if (count < 1 || count > kMaxThreads) return std::nullopt;
  return count;
}

InputConverter::InputConverter(Mode mode, unsigned threads, std::size_t pieceBytes,
                               HandOverChoice::Turns turns)
    : mode_(mode),
      threads_(threads),
      pieceBytes_(pieceBytes),
      here_(MakeConversion(mode)),
      pool_(mode, threads),
      choice_(turns),
      block_(kBlockBytes) {}

Outcome InputConverter::Convert(const ReadInput& read, const WriteOutput& write,
                                const InputAt* file) {
  return threads_ > 1 ? ConvertInPieces(read, file, write) : ConvertInBlocks(read, write);
}

Outcome InputConverter::ConvertInBlocks(const ReadInput& read, const WriteOutput& write) {
  Outcome outcome;
  hereAt_ = 0;
  for (;;) {
    std::size_t size = 0;
    outcome.readFailure = read(block_.data(), block_.size(), size);
    if (!outcome.readFailure.empty()) return outcome;
    if (size == 0) {
      FinishHere(write, outcome);
      return outcome;
    }
    if (!Deliver(here_->Write({block_.data(), size}), write, outcome)) return outcome;
  }
}

// Takes a piece at a time, the bytes after its last safe cut carried into the next. The pool
// converts the pieces and writes their outputs while the calling thread takes the next; the
// calling thread converts a lone piece, the last of a file, from a piece in which nothing may
// be cut on to the next cut, and a stream's pieces while it goes faster so (choice_), after the
// pool's pieces before them are written; or, on trial, for the pool to write after them.
Outcome InputConverter::ConvertInPieces(const ReadInput& read, const InputAt* file,
                                        const WriteOutput& write) {
  Outcome outcome;
  std::uint64_t at = 0;  // the input offset of the next piece
  carry_.clear();
  choice_.Restart();
  pool_.Begin(write);
  for (bool ended = false; !ended;) {
    if (!pool_.AwaitVacant()) return Stop(WithPoolStop(outcome));
    Piece& piece = pool_.Vacant();
    piece.offset = at;
    std::string failure;
    const Clock::time_point began = Clock::now();
    const std::size_t cut = file ? TakeFromFile(*file, piece, ended, failure)
                                 : TakeFromStream(read, piece, ended, failure);
    const Clock::time_point took = Clock::now();
    if (!failure.empty()) {  // a refusal in what was read before the failure comes first
      if (Drain(outcome) && ConvertHere(piece, false, write, outcome) &&
          outcome.readFailure.empty()) {
        outcome.readFailure = failure;
      }
      return Stop(outcome);
    }
    const bool ends = ended || cut != 0;  // whether a conversion may end after this piece
    const std::size_t used = ends ? cut : piece.size;
    if (!file) carry_.assign(piece.bytes.data() + used, piece.size - used);
    at += used;
    piece.size = used;
    const bool chosen = !file && ends && !uncut_ && !ended;  // the way is choice_'s
    const bool here =
        chosen ? !choice_.HandsOver() : !ends || uncut_ || (ended && (file || pool_.Empty()));
    if (here && chosen && !pool_.Empty()) {  // written after the pool's pieces, by the pool
      choice_.ConvertedHere(took - began, pool_.Submit(true));
    } else if (here) {
      converting_ = {};
      if (!Drain(outcome) || !ConvertHere(piece, ends, write, outcome)) return Stop(outcome);
      uncut_ = !ends;
      if (chosen) choice_.ConvertedHere(took - began, converting_);
    } else {
      pool_.Submit();
      if (chosen) choice_.HandedOver();
    }
  }
  if (!Drain(outcome)) return Stop(outcome);
  outcome.faults.Add(pool_.Faults(), 0);
  return outcome;
}

std::size_t InputConverter::TakeFromStream(const ReadInput& read, Piece& piece, bool& ended,
                                           std::string& failure) {
  piece.source = nullptr;
  piece.bytes.resize(pieceBytes_);
  std::copy(carry_.begin(), carry_.end(), piece.bytes.begin());
  piece.size = carry_.size();
  ended = Fill(piece, read, failure);
  if (ended || !failure.empty()) return piece.size;
  const std::size_t from = piece.size - std::min(piece.size, pieceBytes_ / 4);
  return LastSafeCut(mode_.direction, piece.Input(), from);
}

// A piece of a file is read only near its end, where it is cut: its thread reads the rest. The
// last piece reads on to the file's end, however long it has grown.
std::size_t InputConverter::TakeFromFile(const InputAt& file, Piece& piece, bool& ended,
                                         std::string& failure) {
  const std::uint64_t left = file.size - std::min(file.size, piece.offset);
  piece.source = &file;
  piece.size = static_cast<std::size_t>(std::min<std::uint64_t>(left, pieceBytes_));
  ended = piece.last = left <= pieceBytes_;
  if (ended) return piece.size;
  for (const std::size_t near : {kNearCutBytes, pieceBytes_ / 4}) {
    // At an even offset, where a UTF-16LE unit begins.
    const std::size_t windowAt = (piece.size - std::min(near, piece.size)) & ~std::size_t{1};
    piece.bytes.resize(piece.size - windowAt);
    failure = ReadFully(file, piece.bytes.data(), piece.bytes.size(), piece.offset + windowAt);
    if (!failure.empty()) return 0;
    const std::size_t cut =
        LastCutWithin(mode_.direction, {piece.bytes.data(), piece.bytes.size()});
    if (cut != 0) return windowAt + cut;
  }
  return 0;
}

// Converts `piece` on the calling thread, after what it converted before it when that goes on
// into this piece, and writes the output; ends that conversion after it when it is `last`.
bool InputConverter::ConvertHere(const Piece& piece, bool last, const WriteOutput& write,
                                 Outcome& outcome) {
  if (!uncut_) hereAt_ = piece.offset;
  bool delivered = true;
  outcome.readFailure = FeedPiece(piece, block_, [&](std::string_view block) {
    const Clock::time_point from = Clock::now();
    const std::string_view converted = here_->Write(block);
    converting_ += Clock::now() - from;
    delivered = Deliver(converted, write, outcome);
    return delivered;
  });
  if (!delivered || !outcome.readFailure.empty()) return false;
  return !last || FinishHere(write, outcome);
}

// Writes what the calling thread's conversion gave, unless it refused its input.
bool InputConverter::Deliver(std::string_view converted, const WriteOutput& write,
                             Outcome& outcome) {
  if (const std::optional<Fault>& fault = here_->Refusal()) {
    outcome.refusal = Fault{hereAt_ + fault->offset, fault->what};
    return false;
  }
  outcome.written = write(converted);
  return outcome.written;
}

bool InputConverter::FinishHere(const WriteOutput& write, Outcome& outcome) {
  const std::string_view rest = here_->Finish();
  outcome.faults.Add(here_->Faults(), hereAt_);
  return Deliver(rest, write, outcome);
}

// Waits for the pool's pieces to be written; gives false when a piece was refused or a
// write failed first, which it puts in `outcome`.
bool InputConverter::Drain(Outcome& outcome) {
  if (pool_.Drain()) return true;
  outcome = WithPoolStop(outcome);
  return false;
}

Outcome InputConverter::WithPoolStop(Outcome outcome) const {
  outcome.refusal = pool_.Refusal();
  outcome.readFailure = pool_.ReadFailure();
  outcome.written = !pool_.WriteFailed();
  return outcome;
}

// Ends an input stopped early: the pieces still converting are dropped, and the calling
// thread's conversion starts afresh for the next input.
Outcome InputConverter::Stop(Outcome outcome) {
  pool_.Discard();
  here_ = MakeConversion(mode_);
  uncut_ = false;
  return outcome;
}

}  // namespace mirvane::tool
