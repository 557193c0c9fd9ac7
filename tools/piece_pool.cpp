/*
 * Converts pieces on several threads and writes their outputs in the order of submission. The
 * pieces sit in a ring, at their number modulo its size, and submitted_, taken_ and released_,
 * guarded by mutex_, count how far they have come. Whichever thread finishes the oldest piece
 * writes it and the finished ones that follow. For each input the caller calls Begin, then
 * AwaitVacant before each Submit, and ends with Drain, or with Discard when it stops early.
 */
#include "piece_pool.h"

#include <algorithm>
#include <system_error>

#include "worker_signals.h"

namespace mirvane::tool {
namespace {

// The most a conversion is given at once, the tool's block: its output stays in the
// processor's caches before it is appended.
constexpr std::size_t kStep = 256 * 1024;

constexpr char kShorter[] = "it became shorter while it was read";

}  // namespace

// An empty result means that no read failed, not that the whole piece was taken: take may have
// stopped it, which the caller must note itself. The buffer sets the block size and must not be
// empty, or the loop over a piece in memory would not advance.
std::string FeedPiece(const Piece& piece, std::vector<char>& buffer,
                      const std::function<bool(std::string_view block)>& take) {
  if (!piece.source) {
    const std::string_view input = piece.Input();
    for (std::size_t at = 0; at < input.size() && take(input.substr(at, buffer.size()));) {
      at += buffer.size();
    }
    return {};
  }
  const std::uint64_t end = piece.offset + piece.size;
  for (std::uint64_t at = piece.offset;;) {
    // The last piece asks for a full buffer even near its planned end, to take in what the file
    // has gained since its size was read.
    const std::size_t wanted =
        piece.last ? buffer.size()
                   : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
    if (wanted == 0) return {};
    std::size_t got = 0;
    if (std::string failure = piece.source->read(buffer.data(), wanted, at, got);
        !failure.empty()) {
      return failure;
    }
    if (got == 0) return at < end ? kShorter : std::string();
    at += got;
    if (!take({buffer.data(), got})) return {};
  }
}

std::string ReadFully(const InputAt& input, char* buffer, std::size_t capacity,
                      std::uint64_t offset) {
  while (capacity > 0) {
    std::size_t got = 0;
    if (std::string failure = input.read(buffer, capacity, offset, got); !failure.empty()) {
      return failure;
    }
    if (got == 0) return kShorter;
    buffer += got;
    capacity -= got;
    offset += got;
  }
  return {};
}

void ConvertPiece(Mode mode, std::unique_ptr<Conversion>& conversion, Piece& piece,
                  std::vector<char>& buffer) {
  piece.output.clear();
  piece.refusal.reset();
  piece.faults = {};
  piece.readFailure = FeedPiece(piece, buffer, [&](std::string_view block) {
    piece.output.append(conversion->Write(block));
    return !conversion->Refusal();
  });
  if (piece.readFailure.empty() && !conversion->Refusal()) {
    piece.output.append(conversion->Finish());
  }
  if (const std::optional<Fault>& fault = conversion->Refusal()) {
    piece.refusal = Fault{piece.offset + fault->offset, fault->what};
  }
  if (piece.refusal || !piece.readFailure.empty()) {
    piece.output.clear();
    conversion = MakeConversion(mode);  // a stopped conversion takes no more input
    return;
  }
  // Offsets are made the input's here, which is why WriteInOrder adds this tally with 0.
  piece.faults.Add(conversion->Faults(), piece.offset);
}

PiecePool::PiecePool(Mode mode, unsigned threads)
    : mode_(mode), threadCount_(threads), pieces_(std::size_t{threads} + 2) {}

// A worker more only while every one has a piece to convert, so that a short input starts no
// more threads than it has pieces.
void PiecePool::StartWhenBusy() {
  if (own_ || unstartable_ || threads_.size() == threadCount_) return;
  {
    const std::lock_guard lock(mutex_);
    // With two workers, a third is started when two pieces are in flight, but not when only one
    // is.
    if (submitted_ - released_ < threads_.size()) return;
  }
  const WorkersWithoutSignals blocked;
  try {
    threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for convert the same pieces; with none, Submit converts them.
    unstartable_ = true;
    if (threads_.empty()) {
      own_ = MakeConversion(mode_);
      ownBuffer_.resize(kStep);
    }
  }
}

PiecePool::~PiecePool() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so that a worker cannot test it, miss the change and then sleep through
    // the notification.
    ending_ = true;
  }
  submittedOne_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PiecePool::Begin(const WriteOutput& write) {
  // Only the address is kept: the function must live until the input is drained or discarded.
  write_ = &write;
  faults_ = {};
}

std::chrono::steady_clock::duration PiecePool::Submit(bool here) {
  if (!here) StartWhenBusy();
  Piece& piece = Vacant();
  std::unique_lock lock(mutex_);
  piece.converted = false;
  piece.byCaller = here || own_;
  piece.number = submitted_++;
  if (!piece.byCaller) {
    lock.unlock();
    submittedOne_.notify_one();
    return {};
  }
  if (taken_ + 1 == submitted_) ++taken_;  // else a worker comes to it later, and skips it
  lock.unlock();
  if (here && !caller_) caller_ = MakeConversion(mode_);
  if (ownBuffer_.empty()) ownBuffer_.resize(kStep);
  const auto from = std::chrono::steady_clock::now();
  ConvertPiece(mode_, here ? caller_ : own_, piece, ownBuffer_);
  const auto converting = std::chrono::steady_clock::now() - from;
  lock.lock();
  piece.converted = true;
  WriteInOrder(lock);
  return converting;
}

bool PiecePool::AwaitVacant() {
  std::unique_lock lock(mutex_);
  // Once stopped, released_ no longer advances, so a wait for room alone might not end.
  progressed_.wait(lock, [this] { return stopped_ || submitted_ - released_ < pieces_.size(); });
  return !stopped_;
}

bool PiecePool::Empty() {
  const std::lock_guard lock(mutex_);
  return released_ == submitted_;
}

bool PiecePool::Drain() {
  std::unique_lock lock(mutex_);
  progressed_.wait(lock, [this] { return stopped_ || (released_ == submitted_ && !writing_); });
  return !stopped_;
}

// Submitted pieces are not cancelled: this waits until each is converted and no write runs, since
// until then threads still use the pieces and the caller's functions. Only then are the places
// freed and the stop cleared for the next input.
void PiecePool::Discard() {
  std::unique_lock lock(mutex_);
  progressed_.wait(lock, [this] {
    if (writing_) return false;
    for (std::size_t k = released_; k < submitted_; ++k) {
      if (!pieces_[k % pieces_.size()].converted) return false;
    }
    return true;
  });
  released_ = submitted_;
  stopped_ = false;
  refusal_.reset();
  readFailure_.clear();
  writeFailed_ = false;
  write_ = nullptr;
}

// Entered with the lock held, which it lets go only during a write. If piece 5 is done before 4,
// the thread that finished 5 leaves it, and the one that finishes 4 writes both.
void PiecePool::WriteInOrder(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;  // that thread goes on to this piece when it is done
  writing_ = true;
  while (!stopped_ && released_ < submitted_ && Oldest().converted) {
    const Piece& piece = Oldest();
    // A refusal takes effect only when its piece is the oldest, so the first in the input is
    // reported even if a later piece was refused sooner.
    if (piece.refusal) {
      refusal_ = piece.refusal;
      stopped_ = true;
      break;
    }
    if (!piece.readFailure.empty()) {
      readFailure_ = piece.readFailure;
      stopped_ = true;
      break;
    }
    lock.unlock();
    const bool written = (*write_)(piece.output);
    lock.lock();
    if (!written) {
      writeFailed_ = true;
      stopped_ = true;
      break;
    }
    faults_.Add(piece.faults, 0);
    ++released_;
    progressed_.notify_all();
  }
  writing_ = false;
  progressed_.notify_all();
}

void PiecePool::Work() {
  std::unique_ptr<Conversion> conversion = MakeConversion(mode_);
  std::vector<char> buffer(kStep);
  std::unique_lock lock(mutex_);
  for (;;) {
    submittedOne_.wait(lock, [this] { return ending_ || taken_ < submitted_; });
    if (taken_ == submitted_) return;  // ending, with every piece taken
    // A piece the caller converted may be written, and its place taken by a later piece,
    // before a worker comes to it.
    const std::size_t number = taken_++;
    Piece& piece = pieces_[number % pieces_.size()];
    // With four places, numbers 2 and 6 share one: a worker that comes late to 2 may find 6 there,
    // and leaves it for its own turn.
    if (piece.byCaller || piece.number != number) continue;
    lock.unlock();
    ConvertPiece(mode_, conversion, piece, buffer);
    lock.lock();
    piece.converted = true;
    WriteInOrder(lock);
    progressed_.notify_all();
  }
}

}  // namespace mirvane::tool
