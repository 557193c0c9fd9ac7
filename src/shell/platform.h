// The few services the library takes from the operating system. Each platform has one
// implementation of this interface under src/shell/<platform>/; nothing else in the library
// talks to the operating system directly. The fatal report has a file of its own there, so
// that the library's own tests can put a stand-in in its place.
#pragma once

#include <cstddef>

namespace mirvane::platform {

// A block of at least `size` bytes of the host process's default heap, its contents
// undefined; null when the heap refuses.
void* HeapAllocate(std::size_t size);

// The block, its first `size` bytes kept, grown or shrunk to `size` bytes; it may move. Null
// when the heap refuses, and the block is then left as it was.
void* HeapResize(void* block, std::size_t size);

// Returns a block that HeapAllocate or HeapResize gave. The platform may keep it for a later
// HeapAllocate.
void HeapRelease(void* block);

// Returns to the heap any block HeapRelease kept: what the library does as it unloads.
void ReleaseKeptBlock();

// memchr's and strlen's answers. Windows' C runtime, and Wine's, goes a byte at a time, far
// slower than the conversions around it; the C library of Linux goes a vector at a time.
const void* FindByte(const void* bytes, std::size_t size, unsigned char byte);
std::size_t StringLength(const char* text);

// Gives the processor to another thread that is ready to run, if there is one: what a thread
// does while it waits for another to finish a one-time piece of work.
void YieldToOtherThreads();

// The identity of the current process, which a child made by fork does not share.
unsigned long ProcessId();

// Has the thread that forks call `hold` just before the fork and `release` just after it, in
// both processes, where processes fork; elsewhere does nothing.
void AroundForks(void (*hold)(), void (*release)());

// Why iconv_open refused, given the error number it left: the same number, except where the
// platform's iconv gives a vaguer one for a cause the platform can name (the C library's says
// only EINVAL, as for an unknown name, when no file descriptor or no address space was free to
// load its modules).
int IconvOpenRefusal(int errorNumber);

// Shows `report` to the user, unless it is null, and ends the process with exit code -1,
// running no further code of the library or the host but what the operating system runs when a
// process ends.
[[noreturn]] void ShowReportAndEndProcess(const char* report);

}  // namespace mirvane::platform
