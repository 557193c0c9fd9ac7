#include "piece_pool.h"

#include <algorithm>
#include <system_error>

namespace mirvane::tool {
namespace {

// The most a conversion is given at once, the tool's block: its output stays in the
// processor's caches before it is appended.
constexpr std::size_t kStep = 256 * 1024;

}  // namespace

void ConvertPiece(Direction direction, std::unique_ptr<Conversion>& conversion, Piece& piece) {
  piece.output.clear();
  piece.refusal.reset();
  const std::string_view input = piece.Input();
  for (std::size_t at = 0; at < input.size() && !conversion->Refusal(); at += kStep) {
    piece.output.append(conversion->Write(input.substr(at, kStep)));
  }
  if (!conversion->Refusal()) piece.output.append(conversion->Finish());
  if (const std::optional<Fault>& fault = conversion->Refusal()) {
    piece.refusal = Fault{piece.offset + fault->offset, fault->what};
    piece.output.clear();
    conversion = MakeConversion(direction);  // a refused conversion takes no more input
  }
}

PiecePool::PiecePool(Direction direction, unsigned threads)
    : direction_(direction), threadCount_(threads), pieces_(std::size_t{threads} + 2) {}

void PiecePool::Start() {
  try {
    while (threads_.size() < threadCount_) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for convert the same pieces; with none, Submit converts them.
    if (threads_.empty()) own_ = MakeConversion(direction_);
  }
}

PiecePool::~PiecePool() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  submittedOne_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PiecePool::Submit() {
  if (threads_.empty() && !own_) Start();
  Piece& piece = Vacant();
  if (own_) {
    ConvertPiece(direction_, own_, piece);
    piece.converted = true;
    ++submitted_;
    ++taken_;
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    piece.converted = false;
    ++submitted_;
  }
  submittedOne_.notify_one();
}

Piece& PiecePool::Oldest() {
  Piece& piece = pieces_[released_ % pieces_.size()];
  std::unique_lock lock(mutex_);
  convertedOne_.wait(lock, [&] { return piece.converted; });
  return piece;
}

bool PiecePool::OldestConverted() {
  const std::lock_guard lock(mutex_);
  return !Empty() && pieces_[released_ % pieces_.size()].converted;
}

void PiecePool::Discard() {
  while (!Empty()) {
    Oldest();
    Release();
  }
}

void PiecePool::Work() {
  std::unique_ptr<Conversion> conversion = MakeConversion(direction_);
  std::unique_lock lock(mutex_);
  for (;;) {
    submittedOne_.wait(lock, [this] { return ending_ || taken_ < submitted_; });
    if (taken_ == submitted_) return;  // ending, with every piece taken
    Piece& piece = pieces_[taken_++ % pieces_.size()];
    lock.unlock();
    ConvertPiece(direction_, conversion, piece);
    lock.lock();
    piece.converted = true;
    convertedOne_.notify_all();
  }
}

}  // namespace mirvane::tool
