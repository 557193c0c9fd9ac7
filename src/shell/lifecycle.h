// The library's frame: what happens when a host process loads and unloads it.
#pragma once

namespace mirvane {

// Run by the process-attach notification, on the loading thread. Always succeeds.
void LibraryStartUp();

// Run by the process-detach notification. On the loading thread, runs every unload routine
// once, in the order of registration, and empties the list; later calls do nothing.
void LibraryShutDown();

}  // namespace mirvane
