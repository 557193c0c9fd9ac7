// The exported functions keep their latest results in two process-wide slots.
#pragma once

namespace mirvane {

// Releases both result slots and closes the conversions the exported functions keep open;
// the library's one unload routine.
void ReleaseResults();

}  // namespace mirvane
