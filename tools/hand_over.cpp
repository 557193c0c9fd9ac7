#include "hand_over.h"

#include <algorithm>

namespace mirvane::tool {

void HandOverChoice::Restart() {
  handsOver_ = true;
  stage_ = Stage::kTimed;
  left_ = turns_.timed;
  untimed_ = std::min(turns_.timed, turns_.mostKept);
  keptPace_ = {};
  trialPace_ = {};
}

void HandOverChoice::Took(std::size_t bytes, Duration spent) {
  switch (stage_) {
    case Stage::kKept:
      if (--left_ == 0) {
        stage_ = Stage::kTimed;
        left_ = turns_.timed;
      }
      return;
    case Stage::kTimed:
      keptPace_.bytes += bytes;
      keptPace_.spent += spent;
      if (--left_ == 0) {
        stage_ = Stage::kTrial;
        left_ = turns_.timed;
        handsOver_ = !handsOver_;
      }
      return;
    case Stage::kTrial:
      trialPace_.bytes += bytes;
      trialPace_.spent += spent;
      if (--left_ == 0) Decide();
      return;
  }
}

// The way on trial is kept when it went faster, and timed again soon; the kept way goes back,
// untimed for twice as long as before.
void HandOverChoice::Decide() {
  // Times a byte, compared without dividing.
  const double keptTime =
      static_cast<double>(keptPace_.spent.count()) * static_cast<double>(trialPace_.bytes);
  const double trialTime =
      static_cast<double>(trialPace_.spent.count()) * static_cast<double>(keptPace_.bytes);
  if (trialTime < keptTime) {
    untimed_ = std::min(turns_.timed, turns_.mostKept);
  } else {
    handsOver_ = !handsOver_;
    untimed_ = std::min(2 * untimed_, turns_.mostKept);
  }
  keptPace_ = {};
  trialPace_ = {};
  stage_ = untimed_ == 0 ? Stage::kTimed : Stage::kKept;
  left_ = untimed_ == 0 ? turns_.timed : untimed_;
}

}  // namespace mirvane::tool
