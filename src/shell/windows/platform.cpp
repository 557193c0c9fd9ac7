// The Windows platform layer: the process heap and the scheduler.
#include "shell/platform.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "shell/kept_block.h"
#include "shell/simd.h"

namespace mirvane::platform {
namespace {

// The process heap is asked for at each use rather than kept: a program that links the C++
// core without loading the DLL never runs the library's start-up.
HANDLE Heap() { return GetProcessHeap(); }

// The process heap gives a large block pages of its own from the system and hands them back
// when the block is freed, so that every large result of a host's calls would pay a page
// fault for each of its pages: the last large block released is kept instead. One block at
// most, of any size.
constexpr std::size_t kKeptBlockSize = 1 << 20;
KeptBlock keptBlock;

// The kept block made `size` bytes where it stands, or null when there is none or it cannot
// be; a block that cannot is freed.
void* TakeKeptBlock(std::size_t size) {
  void* kept = keptBlock.Take();
  if (kept == nullptr) return nullptr;
  if (void* resized = HeapReAlloc(Heap(), HEAP_REALLOC_IN_PLACE_ONLY, kept, size)) return resized;
  HeapFree(Heap(), 0, kept);
  return nullptr;
}

// The bytes of a comparison's result that are all ones, one bit each, the first byte's lowest.
MIRVANE_TARGET_SSE2 std::uint64_t BitsOf(__m128i equal) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
}

// The 16 bytes at the aligned `at` equal to `bytes`' byte, one bit each: an aligned vector
// never reaches into the next page, so bytes before the start or past the end may be read.
MIRVANE_TARGET_SSE2 std::uint64_t BytesEqual(const char* at, __m128i bytes) {
  return BitsOf(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(at)), bytes));
}

// The same of the 64 bytes at `at`, aligned to 64, so that they too lie in one page. Long
// searches go a block at a time, as a loop of one vector spends more on itself than on the
// compare: the strlen of a whole input in front of each decoding among them.
MIRVANE_TARGET_SSE2 std::uint64_t BlockBytesEqual(const char* at, __m128i bytes) {
  const auto* vectors = reinterpret_cast<const __m128i*>(at);
  const __m128i first = _mm_cmpeq_epi8(_mm_load_si128(vectors), bytes);
  const __m128i second = _mm_cmpeq_epi8(_mm_load_si128(vectors + 1), bytes);
  const __m128i third = _mm_cmpeq_epi8(_mm_load_si128(vectors + 2), bytes);
  const __m128i fourth = _mm_cmpeq_epi8(_mm_load_si128(vectors + 3), bytes);
  const __m128i any = _mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth));
  if (BitsOf(any) == 0) return 0;
  return BitsOf(first) | BitsOf(second) << 16 | BitsOf(third) << 32 | BitsOf(fourth) << 48;
}

// The first `byte` from `start` on, no further than `end` when `end` is not null: one vector
// at a time up to a 64-byte boundary, so that a short search ends at its first vector or two,
// and then a block at a time.
MIRVANE_TARGET_SSE2 const char* FindWithSse2(const char* start, const char* end,
                                             unsigned char byte) {
  const __m128i bytes = _mm_set1_epi8(static_cast<char>(byte));
  const auto offset = reinterpret_cast<std::uintptr_t>(start) & 15;
  const char* at = start - offset;  // where the bytes `found` stands for begin
  std::uint64_t found = BytesEqual(at, bytes) >> offset << offset;
  const char* next = at + 16;  // the first byte not yet compared
  const auto more = [&] { return found == 0 && (end == nullptr || next < end); };
  for (; more() && (reinterpret_cast<std::uintptr_t>(next) & 63) != 0; next += 16) {
    at = next;
    found = BytesEqual(at, bytes);
  }
  for (; more(); next += 64) {
    at = next;
    found = BlockBytesEqual(at, bytes);
  }
  if (found == 0) return nullptr;
  const char* first = at + __builtin_ctzll(found);
  return end != nullptr && first >= end ? nullptr : first;
}

// Whether the searches may use SSE2: always on x86-64, whose every processor has it, at every
// level, and on 32-bit x86 where the level has it.
bool SearchWithSse2() {
#ifdef __SSE2__
  return true;
#else
  return ActiveSimdLevel() >= SimdLevel::kSse2;
#endif
}

}  // namespace

const void* FindByte(const void* bytes, std::size_t size, unsigned char byte) {
  if (size == 0) return nullptr;
  const auto* start = static_cast<const char*>(bytes);
  if (SearchWithSse2()) return FindWithSse2(start, start + size, byte);
  return std::memchr(bytes, byte, size);
}

std::size_t StringLength(const char* text) {
  if (SearchWithSse2()) {
    return static_cast<std::size_t>(FindWithSse2(text, nullptr, 0) - text);
  }
  return std::strlen(text);
}

void* HeapAllocate(std::size_t size) {
  if (size >= kKeptBlockSize) {
    if (void* kept = TakeKeptBlock(size)) return kept;
  }
  return HeapAlloc(Heap(), 0, size);
}

void* HeapResize(void* block, std::size_t size) { return HeapReAlloc(Heap(), 0, block, size); }

void HeapRelease(void* block) {
  if (HeapSize(Heap(), 0, block) >= kKeptBlockSize) {
    block = keptBlock.Keep(block);
    if (block == nullptr) return;
  }
  HeapFree(Heap(), 0, block);
}

void ReleaseKeptBlock() {
  if (void* kept = keptBlock.Take()) HeapFree(Heap(), 0, kept);
}

// KERNEL32's own call, where the C++ library's would bring in a threads library.
void YieldToOtherThreads() { SwitchToThread(); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

void AroundForks(void (*)(), void (*)()) {}  // Windows makes no process by copying another

// GNU libiconv, built into the DLL, needs no descriptors and names its own refusals.
int IconvOpenRefusal(int errorNumber) { return errorNumber; }

}  // namespace mirvane::platform
