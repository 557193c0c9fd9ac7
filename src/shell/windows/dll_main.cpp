// The Windows loader's notifications: process attach starts the library, process detach shuts
// it down; thread notifications do nothing.
#include <windows.h>

#include "shell/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) mirvane::LibraryStartUp();
  if (reason == DLL_PROCESS_DETACH) mirvane::LibraryShutDown();
  return TRUE;
}
