#include "hand_over.h"

#include <algorithm>

namespace mirvane::tool {

void HandOverChoice::Restart() {
  between_ = 0;
  left_ = 0;
  counted_ = 0;
  reading_ = converting_ = {};
}

void HandOverChoice::HandedOver() {
  if (left_ != 0) --left_;
}

// Converting here goes on while it takes no longer than reading: handing the pieces over
// would cost the reader about as long again, and save it the conversion. A trial that
// failed right after another hands over twice as many pieces before the next.
void HandOverChoice::ConvertedHere(Duration reading, Duration converting) {
  reading_ += reading;
  converting_ += converting;
  if (++counted_ < turns_.told) return;
  const bool handOver = converting_ > reading_;
  const bool afterTrial = between_ != 0;  // else the pieces before were converted here too
  counted_ = 0;
  reading_ = converting_ = {};
  if (!handOver) {
    between_ = 0;
    return;
  }
  between_ = afterTrial ? std::min(2 * between_, turns_.mostHandedOver)
                        : std::min(turns_.fewestHandedOver, turns_.mostHandedOver);
  left_ = between_;
}

}  // namespace mirvane::tool
