// The fatal error report: the one way the library ever fails.
#pragma once

#include <cstdint>

namespace mirvane {

// Tells the user that the library met a fatal error (with `number` when it is not 0 and
// `message` when it is not empty), empties the unload list without running it and ends the
// process with exit code -1.
[[noreturn]] void ReportFatalError(std::int32_t number, const char* message);

// The error number of a fatal error caused by a position outside a buffer.
inline constexpr std::int32_t kPositionOutOfRange = 9;

}  // namespace mirvane
