// LibraryHeap: every value of the library is one block of the process heap, the absent value
// (null) or a constant of the constant pool.
#pragma once

#include <cstdint>

namespace mirvane {

// A new block of `size` bytes, its contents undefined. Never null: a size the heap refuses
// (and any size outside 0 to 2^31 - 1) ends the process through ReportFatalError.
void* AllocateBlock(std::int64_t size);

// `block`, which AllocateBlock gave, grown or shrunk to `size` bytes with its first bytes
// kept; it may move. A refusal is fatal as in AllocateBlock.
void* ResizeBlock(void* block, std::int64_t size);

// Returns `block` to the heap. Null and addresses inside the constant pool are left alone, so
// callers never test a value before they release it.
void ReleaseBlock(const void* block);

// Ends the process: `size` bytes were asked for and could not be had.
[[noreturn]] void ReportRefusedAllocation(std::int64_t size);

// How many blocks AllocateBlock gave that have not been released, and how many it has given
// in all. For the library's tests; never exported to hosts.
std::int64_t LiveBlockCount();
std::int64_t AllocatedBlockCount();

}  // namespace mirvane
