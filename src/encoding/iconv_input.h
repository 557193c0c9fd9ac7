// The C library declares iconv's input pointer as char**, GNU libiconv as const char**;
// IconvInput stands for either, so that one call site compiles against both.
#pragma once

namespace mirvane {

class IconvInput {
 public:
  explicit IconvInput(const void* start) : position_(static_cast<const char*>(start)) {}
  operator const char**() { return &position_; }
  operator char**() { return const_cast<char**>(&position_); }
  const char* Position() const { return position_; }

 private:
  const char* position_;
};

}  // namespace mirvane
