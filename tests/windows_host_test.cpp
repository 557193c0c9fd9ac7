// A Windows host doing what real hosts do: LoadLibraryA("Mirvane.dll"), GetProcAddress by name
// and by ordinal, calls through __stdcall pointers (32 bits; x86-64 has one convention),
// FreeLibrary. It watches the DLL's message boxes and heap use by patching the DLL's imports in
// its own process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host_support.h"
#include "import_patch.h"

namespace mirvane::testing {
namespace {

using Decode = const char*(__stdcall*)(const char*);
using Encode = const char*(__stdcall*)(const void*, std::int32_t);

#if defined(__i386__)
// Calls `function` with the arguments pushed the stdcall way, last first, and gives how many
// bytes the stack pointer moved across the call: 0 when the callee removed its arguments.
template <class... Args>
int StackDrift(void* function, const char** result, Args... args);

template <>
int StackDrift(void* function, const char** result, const char* text) {
  int drift;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %[text]\n\t"
      "call *%[function]\n\t"
      "movl %%esi, %%ecx\n\t"
      "subl %%esp, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(*result), "=c"(drift)
      : [text] "r"(text), [function] "r"(function)
      : "esi", "edx", "memory", "cc");
  return drift;
}

template <>
int StackDrift(void* function, const char** result, const void* data, std::int32_t length) {
  int drift;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %[length]\n\t"
      "pushl %[data]\n\t"
      "call *%[function]\n\t"
      "movl %%esi, %%ecx\n\t"
      "subl %%esp, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(*result), "=c"(drift)
      : [data] "r"(data), [length] "r"(length), [function] "r"(function)
      : "esi", "edx", "memory", "cc");
  return drift;
}
#endif

// The address GetProcAddress gives for `name` (a name or an ordinal), as a `Function`.
template <class Function>
Function Procedure(HMODULE library, LPCSTR name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// True while `block` is an allocated block of the process heap.
bool IsLiveHeapBlock(const void* block) {
  HANDLE heap = GetProcessHeap();
  HeapLock(heap);
  PROCESS_HEAP_ENTRY entry{};
  bool live = false;
  while (!live && HeapWalk(heap, &entry)) {
    live = (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && entry.lpData == block;
  }
  HeapUnlock(heap);
  return live;
}

// What the DLL's imports of MessageBoxA and HeapFree reach once a test points them here.
using HeapFreeFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
HeapFreeFunction systemHeapFree = nullptr;
const void* watchedResults[2] = {};
int watchedResultsReleased = 0;
bool reportShown = false;


// Stands for the message box: its text goes to standard error exactly as received.
int WINAPI RecordMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
  reportShown = true;
  WriteToStandardError(text);
  return IDOK;
}

// Counts the releases of blocks holding a watched result, telling on standard error of any
// after the fatal report, and releases the block as the system would.
BOOL WINAPI RecordHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const SIZE_T size = block == nullptr ? 0 : HeapSize(heap, 0, block);
  for (const void* result : watchedResults) {
    const auto address = reinterpret_cast<std::uintptr_t>(result);
    if (size == static_cast<SIZE_T>(-1) || address < start || address >= start + size) continue;
    ++watchedResultsReleased;
    if (reportShown) WriteToStandardError("\n(a result was released after the fatal report)");
  }
  return systemHeapFree(heap, flags, block);
}

// Stands for a heap with no room for a block of 1 MiB or more, so that a refusal comes at a
// size of the test's choosing whatever room the process's own heap has.
constexpr SIZE_T kRefusedBlockSize = SIZE_T{1} << 20;
using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
HeapAllocFunction systemHeapAlloc = nullptr;
LPVOID WINAPI RefuseLargeHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  return size >= kRefusedBlockSize ? nullptr : systemHeapAlloc(heap, flags, size);
}

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    watchedResults[0] = watchedResults[1] = nullptr;
    watchedResultsReleased = 0;
    reportShown = false;
    library_ = LoadLibraryA("Mirvane.dll");
    ASSERT_NE(library_, nullptr) << GetLastError();
    decode_ = Procedure<Decode>(library_, "Usc2ToUtf8");
    encode_ = Procedure<Encode>(library_, "Utf16ToUsc2");
    ASSERT_NE(decode_, nullptr);
    ASSERT_NE(encode_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
  }

  // Points the DLL's imports of MessageBoxA and HeapFree at the recorders and its import of
  // HeapAlloc at RefuseLargeHeapAlloc; false if an import was not found.
  bool WatchImports() {
    systemHeapFree = reinterpret_cast<HeapFreeFunction>(
        PatchImport(library_, "kernel32.dll", "HeapFree", reinterpret_cast<void*>(RecordHeapFree)));
    systemHeapAlloc = reinterpret_cast<HeapAllocFunction>(PatchImport(
        library_, "kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(RefuseLargeHeapAlloc)));
    if (systemHeapAlloc == nullptr) return false;
    return PatchImport(library_, "user32.dll", "MessageBoxA",
                       reinterpret_cast<void*>(RecordMessageBox)) != nullptr &&
           systemHeapFree != nullptr;
  }

  HMODULE library_ = nullptr;
  Decode decode_ = nullptr;
  Encode encode_ = nullptr;
};

TEST_F(WindowsHost, ExportsByNameAndByOrdinalAreTheSame) {
  EXPECT_EQ(Procedure<Decode>(library_, MAKEINTRESOURCEA(1)), decode_);
  EXPECT_EQ(Procedure<Encode>(library_, MAKEINTRESOURCEA(2)), encode_);
  EXPECT_EQ(Procedure<Decode>(library_, "_Usc2ToUtf8@4"), nullptr);
  EXPECT_EQ(Procedure<Decode>(library_, MAKEINTRESOURCEA(3)), nullptr);
}

#if defined(__i386__)
TEST_F(WindowsHost, EachCallRemovesItsOwnArgumentBytes) {
  const char* decoded = nullptr;
  EXPECT_EQ(StackDrift(reinterpret_cast<void*>(decode_), &decoded, "\\u4E2D"), 0);
  EXPECT_EQ(DecodedBytes(decoded), Hex("E4 B8 AD"));

  const char16_t euro[] = u"\u20AC";
  const char* encoded = nullptr;
  EXPECT_EQ(StackDrift(reinterpret_cast<void*>(encode_), &encoded, static_cast<const void*>(euro),
                       std::int32_t{2}),
            0);
  EXPECT_STREQ(encoded, "\\u20AC");
}
#endif

// The heap releases go through the DLL's HeapFree import, where the death test below watches
// them.
TEST_F(WindowsHost, ResultsLiveInTheProcessHeapUntilFreeLibrary) {
  ASSERT_TRUE(WatchImports());
  const char* decoded = decode_("abc");
  const char16_t text[] = u"A\u4E2D";
  const char* encoded = encode_(text, 4);
  watchedResults[0] = decoded;
  watchedResults[1] = encoded;
  EXPECT_EQ(DecodedLength(decoded), 7);
  std::int32_t dimensions;
  std::memcpy(&dimensions, decoded - 8, sizeof dimensions);
  EXPECT_EQ(dimensions, 1);
  EXPECT_STREQ(encoded, "A\xD6\xD0");

  EXPECT_TRUE(IsLiveHeapBlock(decoded - 8));
  EXPECT_TRUE(IsLiveHeapBlock(encoded));
  ASSERT_TRUE(FreeLibrary(library_));
  library_ = nullptr;
  EXPECT_FALSE(IsLiveHeapBlock(decoded - 8));
  EXPECT_FALSE(IsLiveHeapBlock(encoded));
  EXPECT_EQ(watchedResultsReleased, 2);
}

// A result block the heap refuses: the call shows the report in the message box and ends the
// process with exit code -1, never returning. Ending the process unloads the library, and no
// unload routine may run after a fatal error, so neither result made before is released then:
// standard error holds the report alone.
TEST_F(WindowsHost, ARefusedAllocationReportsAndEndsTheHostDuringTheCall) {
  static const char16_t data[] = u"A";
  // Two bytes a unit of Chinese text: a block of more than kRefusedBlockSize.
  const std::u16string text(kRefusedBlockSize / 2 + 1, u'\u554A');
  EXPECT_EXIT(
      {
        if (!WatchImports()) WriteToStandardError("(the DLL's imports were not found)");
        watchedResults[0] = decode_("abc");
        watchedResults[1] = encode_(data, 2);
        encode_(text.data(), static_cast<std::int32_t>(2 * text.size()));
      },
      ::testing::ExitedWithCode(-1),
      ::testing::MatchesRegex("Mirvane met a fatal error\\.\nCould not allocate \\d+ bytes\\."));
}

}  // namespace
}  // namespace mirvane::testing
