// The library's frame: what happens when a host process loads and unloads it.
#pragma once

namespace mirvane {

// Run by the process-attach notification. Always succeeds.
void LibraryStartUp();

// Run when the library is unloaded, on whichever thread unloads it: runs every unload routine
// once, in the order of registration, and empties the list; later calls do nothing. The host
// must have returned from every call of the library before it unloads it. The platform layer
// decides whether the end of the process runs it at all.
void LibraryShutDown();

}  // namespace mirvane
