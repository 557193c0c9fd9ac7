// Whether the thread that reads a stream hands its pieces to the workers or converts them
// itself. Handing a piece over costs that thread a copy of it into memory out of its caches,
// which a worker then reads again: about as long again as reading it. Where converting a piece
// takes less time than reading it (ASCII decoded, say), the workers wait on the reader, and it
// goes faster converting the pieces alone, in memory it keeps in its caches. The reader tells
// by trying: it converts a few pieces itself, timing their reading and their conversion, and
// goes on converting while conversion takes no longer than reading; else it hands pieces over,
// the more of them before it tries again the more often trying failed.
#pragma once

#include <chrono>
#include <cstddef>

namespace mirvane::tool {

class HandOverChoice {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Counts of pieces: those converted here that tell, the fewest handed over between trials
  // and the most.
  struct Turns {
    std::size_t told;
    std::size_t fewestHandedOver;
    std::size_t mostHandedOver;
  };

  explicit HandOverChoice(Turns turns) : turns_(turns) { Restart(); }

  // Starts a stream, with a trial.
  void Restart();
  // Whether the next piece goes to the workers.
  bool HandsOver() const { return left_ != 0; }
  // Takes in a piece handed over.
  void HandedOver();
  // Takes in a piece converted here: the time its reading took, and its conversion (not the
  // writing of its output, which costs the same either way).
  void ConvertedHere(Duration reading, Duration converting);

 private:
  const Turns turns_;
  std::size_t between_ = 0;  // the pieces handed over between trials, this time
  std::size_t left_ = 0;     // those left before the next trial
  std::size_t counted_ = 0;  // the pieces converted here since the last that told
  Duration reading_{};       // their time
  Duration converting_{};
};

}  // namespace mirvane::tool
