// LibraryHeap: every value of the library is one block of the process heap, the absent value
// (null) or a constant of the constant pool.
#pragma once

#include <cstdint>

namespace mirvane {

// A new block of `size` bytes, its contents undefined. Never null: a size the heap refuses,
// and any size outside 0 to kMaxBlockSize, ends the process through ReportFatalError.
void* AllocateBlock(std::int64_t size);

// `block`, which AllocateBlock gave, grown or shrunk to `size` bytes with its first bytes
// kept; it may move. A refusal is fatal as in AllocateBlock.
void* ResizeBlock(void* block, std::int64_t size);

// Returns `block` to the heap. Null and addresses inside the constant pool are left alone, so
// callers never test a value before they release it.
void ReleaseBlock(const void* block);

// The most bytes one block can have.
inline constexpr std::int64_t kMaxBlockSize = 0x7FFFFFFF;

// Ends the process: `size` bytes were asked for and could not be had.
[[noreturn]] void ReportRefusedAllocation(std::int64_t size);

// Ends the process: a block of `size` bytes was needed, a size no block can have, so none was
// asked for.
[[noreturn]] void ReportOversizedBlock(std::int64_t size);

// How many blocks AllocateBlock gave that have not been released, and how many it has given
// in all. For the library's tests; never exported to hosts.
std::int64_t LiveBlockCount();
std::int64_t AllocatedBlockCount();

}  // namespace mirvane
