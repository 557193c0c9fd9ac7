// The exported functions keep their latest results in two process-wide slots.
#pragma once

namespace mirvane {

// Releases both result slots; the library's one unload routine.
void ReleaseResults();

}  // namespace mirvane
