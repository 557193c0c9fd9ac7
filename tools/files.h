// The work the tool needs from the operating system: its arguments, reading inputs, writing the
// output, and replacing an output file only once it is complete, also when the tool is
// interrupted. Each system has an implementation file of its own (files_posix.cpp,
// files_windows.cpp); the rest of the tool sees only this interface. Names are UTF-8 on every
// system. Every operation that fails gives the system's reason for it (strerror, or Windows'
// message for the error), and empty text when it succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include "flush_behind.h"
#endif

namespace mirvane::tool {

// The tool, given its arguments as UTF-8: the system's entry point, in its implementation file,
// takes them from the system and calls it.
int Main(int argc, char** argv);

// A named file, or standard input for "-".
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  std::string Open(const std::string& name);
  // Reads the next bytes into `buffer`, at most `capacity`, and sets `size` to their count: 0
  // at the end of the input.
  std::string Read(char* buffer, std::size_t capacity, std::size_t& size);
  // The size of a named regular file when it was opened, which ReadAt reads; nothing for
  // standard input, a pipe or a device, which Read alone reads, in order.
  std::optional<std::uint64_t> FileSize() const { return fileSize_; }
  // Reads the bytes from `offset` as Read does, without moving on: several threads may read
  // at once.
  std::string ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset,
                     std::size_t& size) const;

 private:
  int descriptor_ = -1;
  bool owned_ = false;
  std::optional<std::uint64_t> fileSize_;
};

// Standard output, or an output file. An output file that is a regular file or none yet is
// written as a new file beside it (beside the file a symbolic link leads to), with its
// permissions, which replaces it at Commit; until then, and whatever ends the tool before it
// (an error, SIGINT, SIGTERM, SIGHUP), the file stays as it was and the new one is removed.
// An output file that exists and is not a regular file (a device, a FIFO) is written directly.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();  // discards what was not committed

  std::string OpenStandardOutput();
  std::string OpenFile(const std::string& name);
  std::string Write(std::string_view bytes);
  // Puts the output in place: closes it, and replaces the file with the new one.
  std::string Commit();
  // Removes the new file, leaving the old one as it was.
  void Discard();
  // Whether bytes have gone where discarding cannot take them back: standard output, a device.
  bool WroteInPlace() const { return wroteInPlace_; }
  // Whether `input` (a name, or "-" for standard input) is the regular file the output writes
  // into, which converting would read as it grows.
  bool SameFileAs(const std::string& input) const;

 private:
  std::string OpenDirectly(const std::string& name);

  int descriptor_ = -1;
  bool owned_ = false;  // whether the tool opened the descriptor, and closes it
  bool wroteInPlace_ = false;
  std::string target_;     // the file the new one replaces
  std::string temporary_;  // the new file, until it replaces the target
#if !defined(_WIN32)
  FlushBehind flushBehind_;  // of the new file, as it is written
#endif
};

}  // namespace mirvane::tool
