// The library's frame: what happens when a host process loads and unloads it, the routines
// run at unload, and the fatal error report.
#pragma once

#include <cstdint>

namespace mirvane {

using UnloadRoutine = void (*)();

// Run by the process-attach notification, on the loading thread. Always succeeds.
void LibraryStartUp();

// Run by the process-detach notification. On the loading thread, runs every unload routine
// once, in the order of registration, and empties the list; later calls do nothing.
void LibraryShutDown();

// Appends `routine` to the unload list unless the list holds it already.
void RegisterUnloadRoutine(UnloadRoutine routine);

// Tells the user that the library met a fatal error (with `number` when it is not 0 and
// `message` when it is not empty), empties the unload list without running it and ends the
// process with exit code -1.
[[noreturn]] void ReportFatalError(std::int32_t number, const char* message);

// The error number of a fatal error caused by a position outside a buffer.
inline constexpr std::int32_t kPositionOutOfRange = 9;

}  // namespace mirvane
