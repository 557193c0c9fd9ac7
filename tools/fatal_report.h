// The tool's own report of a fatal condition, such as memory running out, in place of the
// library's: each line after the tool's name, as its other messages are. Each system's file
// writes it, composed on the stack, since the heap may be what failed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mirvane::tool {

// Puts the lines of `report`, each after "mirvane: " and ending in a line break, into `buffer`
// of `capacity` bytes, cut short where they do not fit; gives their length.
inline std::size_t FatalReportLines(const char* report, char* buffer, std::size_t capacity) {
  std::size_t used = 0;
  const auto add = [&](const char* text, std::size_t size) {
    size = std::min(size, capacity - used);
    std::memcpy(buffer + used, text, size);
    used += size;
  };
  for (const char* line = report;;) {
    const std::size_t length = std::strcspn(line, "\n");
    add("mirvane: ", 9);
    add(line, length);
    add("\n", 1);
    if (line[length] == '\0') return used;
    line += length + 1;
  }
}

}  // namespace mirvane::tool
