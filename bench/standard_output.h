// Writing the corpus programs' output: all of it, through short writes into pipes.
#pragma once

#include <unistd.h>

#include <string_view>

namespace mirvane::bench {

inline bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace mirvane::bench
