// The Windows loader's notifications: process attach starts the library, process detach shuts
// it down when FreeLibrary unloads it; thread notifications do nothing.
#include <windows.h>

#include "shell/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) mirvane::LibraryStartUp();
  // A detach with `reserved` set comes as the process ends, after the system has ended every
  // other thread, perhaps one that held the heap's lock: nothing is released then, and the
  // system takes back the results and the conversions with the process.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) mirvane::LibraryShutDown();
  return TRUE;
}
