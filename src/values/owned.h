// Owned<T>: the one owner of a value (a CountedBytes, a HeapText), released through
// ReleaseBlock when the owner goes out of scope. It may also hold the absent value or a
// constant of the pool, which releasing leaves alone.
#pragma once

#include <cstdint>
#include <utility>

#include "shell/heap.h"

namespace mirvane {

template <class T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* block) : block_(block) {}
  Owned(Owned&& other) noexcept : block_(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { ReleaseBlock(block_); }

  // Borrowing: the owner stands wherever a plain value is read.
  operator T*() const { return block_; }
  T* Get() const { return block_; }

  // Hands the value to a new owner outside this type, such as a result slot.
  T* Release() { return std::exchange(block_, nullptr); }

  void Reset(T* block = nullptr) { ReleaseBlock(std::exchange(block_, block)); }

 private:
  T* block_ = nullptr;
};

// A scratch block for `count` values of T from the library's heap, contents undefined: for a
// routine's own work, released when its owner goes out of scope.
template <class T>
Owned<T> ScratchBlock(std::int64_t count) {
  return Owned<T>(static_cast<T*>(AllocateBlock(count * static_cast<std::int64_t>(sizeof(T)))));
}

}  // namespace mirvane
