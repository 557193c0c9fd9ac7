// The Linux platform layer: the C library's heap and scheduler.
#include "shell/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/kept_block.h"

namespace mirvane::platform {
namespace {

// From this size on, a block is a mapping of its own in the C library's heap, which a result
// fills once, whole, and which the C library unmaps when it is freed: on huge pages, where the
// system gives them on request, filling it costs a page fault every 2 MiB instead of every
// 4 KiB. The last such block released is kept instead of freed, pages and all.
constexpr std::size_t kHugePageBlock = std::size_t{8} << 20;
KeptBlock keptBlock;

// Whether the large `block` can stand as it is for one of `size` bytes: it is as large, and at
// most twice as large. Its part past `size` holds no memory until it is written. A result's
// block is left whole when the result is cut to its length, so that it can serve the next
// result of the same size, which asks for the same room again.
bool StandsFor(void* block, std::size_t size) {
  if (size < kHugePageBlock / 2) return false;  // no call into the heap for a small block's size
  const std::size_t usable = malloc_usable_size(block);
  return usable >= kHugePageBlock && size <= usable && size >= usable / 2;
}

// More address space than the C library's iconv maps to load the modules of a conversion.
constexpr std::size_t kModuleRoom = std::size_t{1} << 20;

// Gives `advice` on the whole pages of the `size` bytes at `block`: advice only, so where the
// system does not take it, the block works as it is.
void AdviseOnPagesOf(void* block, std::size_t size, int advice) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

void* AdvisedForHugePages(void* block, std::size_t size) {
  if (block != nullptr && size >= kHugePageBlock) AdviseOnPagesOf(block, size, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void* HeapAllocate(std::size_t size) {
  if (size >= kHugePageBlock) {
    if (void* kept = keptBlock.Take()) {
      if (StandsFor(kept, size)) return kept;
      std::free(kept);
    }
  }
  return AdvisedForHugePages(std::malloc(size), size);
}

void* HeapResize(void* block, std::size_t size) {
  if (block != nullptr && StandsFor(block, size)) return block;
  return AdvisedForHugePages(std::realloc(block, size), size);
}

void HeapRelease(void* block) {
  const std::size_t usable = block == nullptr ? 0 : malloc_usable_size(block);
  if (usable >= kHugePageBlock) {
    // The system may take the kept block's pages back when it runs short of memory, and gives
    // fresh ones where a later result writes them; until then the pages stay where they are.
    AdviseOnPagesOf(block, usable, MADV_FREE);
    block = keptBlock.Keep(block);
  }
  std::free(block);
}

void ReleaseKeptBlock() { std::free(keptBlock.Take()); }

const void* FindByte(const void* bytes, std::size_t size, unsigned char byte) {
  return std::memchr(bytes, byte, size);
}

std::size_t StringLength(const char* text) { return std::strlen(text); }

void YieldToOtherThreads() { sched_yield(); }

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

void AroundForks(void (*hold)(), void (*release)()) { pthread_atfork(hold, release, release); }

int IconvOpenRefusal(int errorNumber) {
  if (errorNumber != EINVAL) return errorNumber;
  // The C library cannot load a conversion's modules without a descriptor to read them by and
  // address space to map them into, as under a tight ulimit -v; it then says EINVAL, as for a
  // name it does not know. A descriptor of no file, and room for a module, name the cause.
  const int spare = eventfd(0, EFD_CLOEXEC);
  if (spare < 0) return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? errno : errorNumber;
  close(spare);
  void* room =
      mmap(nullptr, kModuleRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return ENOMEM;
  munmap(room, kModuleRoom);
  return errorNumber;
}

}  // namespace mirvane::platform
