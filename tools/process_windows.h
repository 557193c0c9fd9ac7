// The Windows tool's process: the removal of the new output file when a console event (Ctrl+C,
// Ctrl+Break, the closing of the console) or a fatal condition, such as memory running out,
// ends the tool before the file is in place.
#pragma once

#include <string>

namespace mirvane::tool {

// Sets the process up, before the tool runs: the fatal report and the handler of memory running
// out, which end the tool as its other errors do, with a message on standard error in place of
// the library's message box.
void PrepareProcess();

// Installs, once, the console control handler, which removes the new output file before the
// system's handler ends the process.
void InstallCleanup();

// Makes `name` (empty: none) the new output file that the handler removes.
void SetTemporary(const std::wstring& name);

// The commit has put the new file in place: the run has succeeded, and a console event no
// longer ends it.
void SetCommitted();

// Keeps the control handler from running between a change of the files and of what
// SetTemporary and SetCommitted say.
class TemporaryHeld {
 public:
  TemporaryHeld();
  ~TemporaryHeld();
  TemporaryHeld(const TemporaryHeld&) = delete;
  TemporaryHeld& operator=(const TemporaryHeld&) = delete;
};

}  // namespace mirvane::tool
