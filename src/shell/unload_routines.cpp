#include "shell/unload_routines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shell/heap.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

// Plain arrays, pointers and integers only: nothing here may have a destructor, since the
// routines must still find the list at process detach. The first few routines fit in place, so
// the library's own registration takes nothing from the heap; beyond them the list moves to
// the process heap, outside the library's block count, which counts values only.
constexpr std::size_t kRoomInPlace = 4;
UnloadRoutine inPlace[kRoomInPlace];
UnloadRoutine* routines = inPlace;
std::size_t count = 0;
std::size_t room = kRoomInPlace;

void ReleaseGrownList() {
  if (routines != inPlace) platform::HeapRelease(routines);
  routines = inPlace;
  room = kRoomInPlace;
}

// Doubles the room of the list; a refusal is fatal, so no registration is ever lost.
void Grow() {
  const std::size_t bytes = 2 * room * sizeof(UnloadRoutine);
  auto* grown = static_cast<UnloadRoutine*>(platform::HeapAllocate(bytes));
  if (grown == nullptr) ReportRefusedAllocation(static_cast<std::int64_t>(bytes));
  std::memcpy(grown, routines, count * sizeof(UnloadRoutine));
  const std::size_t grownRoom = 2 * room;
  ReleaseGrownList();
  routines = grown;
  room = grownRoom;
}

}  // namespace

void RegisterUnloadRoutine(UnloadRoutine routine) {
  for (std::size_t i = 0; i < count; ++i) {
    if (routines[i] == routine) return;
  }
  if (count == room) Grow();
  routines[count++] = routine;
}

void RunUnloadRoutines() {
  for (std::size_t i = 0; i < count; ++i) routines[i]();
  platform::ReleaseKeptBlock();  // last: a routine may have released a block the heap keeps
  EmptyUnloadRoutines();
  ReleaseGrownList();  // a host that unloads the library goes on running
}

void EmptyUnloadRoutines() { count = 0; }

}  // namespace mirvane
