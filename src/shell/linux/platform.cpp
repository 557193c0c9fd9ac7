// The Linux platform layer: the C library's heap and scheduler.
#include "shell/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mirvane::platform {
namespace {

// From this size on, a block is a mapping of its own in the C library's heap, which a result
// fills once, whole, and which is unmapped when it is released: on huge pages, where the system
// gives them on request, filling it costs a page fault every 2 MiB instead of every 4 KiB.
constexpr std::size_t kHugePageBlock = std::size_t{8} << 20;

// More address space than the C library's iconv maps to load the modules of a conversion.
constexpr std::size_t kModuleRoom = std::size_t{1} << 20;

void* AdvisedForHugePages(void* block, std::size_t size) {
  if (block == nullptr || size < kHugePageBlock) return block;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  // Advice only: where the system has no huge pages to give, the block works as it is.
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void* HeapAllocate(std::size_t size) { return AdvisedForHugePages(std::malloc(size), size); }

void* HeapResize(void* block, std::size_t size) {
  return AdvisedForHugePages(std::realloc(block, size), size);
}

void HeapRelease(void* block) { std::free(block); }

// The C library's malloc keeps what is released itself, and reuses it.
void ReleaseKeptBlock() {}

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
