// Whether the thread that reads a stream hands its pieces to the workers or converts them
// itself. Handing a piece over costs that thread a copy of it into memory out of its caches,
// which a worker then reads again; where converting costs less than that (ASCII decoded, say),
// the workers wait on the reader, and it would go faster converting the pieces alone, in memory
// it keeps in its caches. Only timing tells which way is faster, and that may change along a
// stream: so the reader keeps to one way, times its last pieces, tries the other way on as many
// pieces, and keeps to the faster, the longer each time the same way wins again. The pieces
// of a way are timed from an idle pool to the moment their outputs are all written: the time
// the reading thread spends handing them over tells nothing of the workers' pace, nor of
// the writing of their outputs, when the pieces in flight can wait for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace mirvane::tool {

class HandOverChoice {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Counts of pieces: those timed each way, and the most kept to one way between trials.
  struct Turns {
    std::size_t timed;
    std::size_t mostKept;
  };

  explicit HandOverChoice(Turns turns) : turns_(turns) { Restart(); }

  // Starts a stream, by handing over.
  void Restart();
  // Whether the next piece goes to the workers.
  bool HandsOver() const { return handsOver_; }
  // Whether the next piece is the first of those timed one way, and then its time begins with
  // the pool idle; or the last, and its time ends once the pool is idle.
  bool OpensTiming() const { return stage_ != Stage::kKept && left_ == turns_.timed; }
  bool ClosesTiming() const { return stage_ != Stage::kKept && left_ == 1; }
  // Takes in the time spent on a piece of `bytes` bytes that went the way HandsOver gave.
  void Took(std::size_t bytes, Duration spent);

 private:
  // Bytes and time spent each way over the pieces timed.
  struct Pace {
    std::uint64_t bytes = 0;
    Duration spent{};
  };

  // The kept way's pieces before it is timed, its timed pieces, and the other way's on trial.
  enum class Stage { kKept, kTimed, kTrial };

  void Decide();

  const Turns turns_;
  bool handsOver_ = true;
  Stage stage_ = Stage::kTimed;
  std::size_t untimed_ = 0;  // the pieces of the kept way before it is timed, this time
  std::size_t left_ = 0;     // those left in the stage
  Pace keptPace_;
  Pace trialPace_;
};

}  // namespace mirvane::tool
