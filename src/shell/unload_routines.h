// The routines the library runs once when it is unloaded, in the order of their registration.
#pragma once

namespace mirvane {

using UnloadRoutine = void (*)();

// Appends `routine` to the unload list unless the list holds it already.
void RegisterUnloadRoutine(UnloadRoutine routine);

// Runs every listed routine once, in order, and empties the list.
void RunUnloadRoutines();

// Empties the list without running any routine.
void EmptyUnloadRoutines();

}  // namespace mirvane
