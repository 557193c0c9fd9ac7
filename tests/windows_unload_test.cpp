// A 32-bit Windows host that unloads Mirvane.dll as hosts do: with FreeLibrary on the thread
// that called it or on another, and by ending the process, normally or through the DLL's fatal
// report; and one that hands the DLL a huge region. It watches the DLL by patching the DLL's
// imports in its own process: HeapAlloc and HeapFree (its values; the heap can be made to
// refuse), malloc and free (the conversions GNU libiconv opens inside it) and MessageBoxA.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host_support.h"
#include "import_patch.h"

namespace mirvane::testing {
namespace {

using Decode = const char*(__stdcall*)(const char*);
using Encode = const char*(__stdcall*)(const void*, std::int32_t);
using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapFreeFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using MallocFunction = void*(__cdecl*)(std::size_t);
using FreeFunction = void(__cdecl*)(void*);

HeapAllocFunction systemHeapAlloc = nullptr;
HeapFreeFunction systemHeapFree = nullptr;
MallocFunction systemMalloc = nullptr;
FreeFunction systemFree = nullptr;

// The heap blocks of the two results a test watches, and how often the DLL released each.
const void* watchedResults[2] = {};
int resultReleases[2] = {};
// What the DLL took with malloc since the test began watching and has not given back: what the
// conversions it opens hold.
constexpr int kRoomForTaken = 64;
void* taken[kRoomForTaken];
int takenCount = 0;
int takenInAll = 0;  // every block the DLL took with malloc since the test began watching
// Set as the test ends the process: from then on every release above is told on standard error.
bool processEnding = false;


// The largest block the DLL asked the heap for since the test began watching; once the test
// sets heapRefuses, the heap refuses every request.
SIZE_T largestRequest = 0;
bool heapRefuses = false;

LPVOID WINAPI RecordHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  largestRequest = std::max(largestRequest, size);
  return heapRefuses ? nullptr : systemHeapAlloc(heap, flags, size);
}

BOOL WINAPI RecordHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  for (int i = 0; i < 2; ++i) {
    if (block == nullptr || block != watchedResults[i]) continue;
    ++resultReleases[i];
    if (processEnding) WriteToStandardError("\n(a result was released as the process ended)");
  }
  return systemHeapFree(heap, flags, block);
}

void* __cdecl RecordMalloc(std::size_t size) {
  void* block = systemMalloc(size);
  if (block != nullptr) ++takenInAll;
  if (block != nullptr && takenCount < kRoomForTaken) taken[takenCount++] = block;
  return block;
}

void __cdecl RecordFree(void* block) {
  void** const end = taken + takenCount;
  void** const found = std::find(taken, end, block);
  if (block != nullptr && found != end) {
    *found = end[-1];
    --takenCount;
    if (processEnding) WriteToStandardError("\n(a conversion was closed as the process ended)");
  }
  systemFree(block);
}

// Stands for the message box, so that a fatal report shows on standard error and waits on no
// one.
int WINAPI RecordMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
  WriteToStandardError(text);
  return IDOK;
}

DWORD WINAPI FreeLibraryThread(LPVOID library) {
  return FreeLibrary(static_cast<HMODULE>(library)) ? 1 : 0;
}

enum class UnloadingThread { kCalling, kAnother };

class DllHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(std::begin(watchedResults), std::end(watchedResults), nullptr);
    std::fill(std::begin(resultReleases), std::end(resultReleases), 0);
    takenCount = takenInAll = 0;
    largestRequest = 0;
    heapRefuses = false;
    processEnding = false;
    library_ = LoadLibraryA("Mirvane.dll");
    ASSERT_NE(library_, nullptr) << GetLastError();
    decode_ = Procedure<Decode>("Usc2ToUtf8");
    encode_ = Procedure<Encode>("Utf16ToUsc2");
    ASSERT_NE(decode_, nullptr);
    ASSERT_NE(encode_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
  }

  template <class Function>
  Function Procedure(LPCSTR name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
  }

  // Points the DLL's imports of HeapAlloc, HeapFree, malloc, free and MessageBoxA at the
  // recorders; false if any of them was not found.
  bool WatchImports() {
    systemHeapAlloc = reinterpret_cast<HeapAllocFunction>(
        Patch("kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(RecordHeapAlloc)));
    systemHeapFree = reinterpret_cast<HeapFreeFunction>(
        Patch("kernel32.dll", "HeapFree", reinterpret_cast<void*>(RecordHeapFree)));
    systemMalloc = reinterpret_cast<MallocFunction>(
        Patch("msvcrt.dll", "malloc", reinterpret_cast<void*>(RecordMalloc)));
    systemFree = reinterpret_cast<FreeFunction>(
        Patch("msvcrt.dll", "free", reinterpret_cast<void*>(RecordFree)));
    return systemHeapAlloc != nullptr && systemHeapFree != nullptr && systemMalloc != nullptr &&
           systemFree != nullptr &&
           Patch("user32.dll", "MessageBoxA", reinterpret_cast<void*>(RecordMessageBox)) != nullptr;
  }

  // Calls both functions and watches the blocks of their results; false if a result is wrong.
  bool CallBothAndWatchTheResults() {
    const char* decoded = decode_("\\u4E2D\xD6\xD0");
    const char16_t euro[] = u"\u20AC";
    const char* encoded = encode_(euro, 2);
    watchedResults[0] = decoded - 8;  // the block begins with the buffer's two counts
    watchedResults[1] = encoded;
    return DecodedBytes(decoded) == Hex("E4 B8 AD E4 B8 AD") &&
           std::strcmp(encoded, "\\u20AC") == 0;
  }

  // FreeLibrary on `thread`; false if it failed.
  bool Unload(UnloadingThread thread) {
    HMODULE library = std::exchange(library_, nullptr);
    if (thread == UnloadingThread::kCalling) return FreeLibrary(library) != 0;
    HANDLE unloader = CreateThread(nullptr, 0, FreeLibraryThread, library, 0, nullptr);
    if (unloader == nullptr) return false;
    WaitForSingleObject(unloader, INFINITE);
    DWORD freed = 0;
    GetExitCodeThread(unloader, &freed);
    CloseHandle(unloader);
    return freed == 1;
  }

  HMODULE library_ = nullptr;
  Decode decode_ = nullptr;
  Encode encode_ = nullptr;

 private:
  void* Patch(const char* dll, const char* function, void* replacement) {
    return PatchImport(library_, dll, function, replacement);
  }
};

class DllUnload : public DllHost, public ::testing::WithParamInterface<UnloadingThread> {};

TEST_P(DllUnload, FreeLibraryReleasesBothResultsOnceAndNoConversionStaysOpen) {
  ASSERT_TRUE(WatchImports());
  ASSERT_TRUE(CallBothAndWatchTheResults());
  // The first call fills the GB2312 tables through conversions closed as soon as they are.
  EXPECT_GT(takenInAll, 0) << "the conversions the first call opened";
  EXPECT_EQ(takenCount, 0) << "blocks of conversions left open between calls";
  ASSERT_TRUE(Unload(GetParam()));
  EXPECT_EQ(std::vector<int>(std::begin(resultReleases), std::end(resultReleases)),
            (std::vector<int>{1, 1}));
  EXPECT_EQ(takenCount, 0) << "blocks taken with malloc and kept after FreeLibrary";
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, DllUnload,
                         ::testing::Values(UnloadingThread::kCalling, UnloadingThread::kAnother),
                         [](const ::testing::TestParamInfo<UnloadingThread>& info) {
                           return std::string(info.param == UnloadingThread::kCalling
                                                  ? "OnTheCallingThread"
                                                  : "OnAnotherThread");
                         });

// When the process ends, the system has ended every other thread before the DLL hears of it,
// perhaps one that held the heap's lock: the DLL must release nothing then. Standard error
// holds "ending" alone unless it does.
TEST_F(DllHost, AtTheEndOfTheProcessTheDllReleasesNothing) {
  EXPECT_EXIT(
      {
        if (!WatchImports()) WriteToStandardError("(the DLL's imports were not found)");
        if (!CallBothAndWatchTheResults()) WriteToStandardError("(wrong results)");
        processEnding = true;
        WriteToStandardError("ending");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::MatchesRegex("ending"));
}

// A refused allocation ends the process the same way, after the report.
TEST_F(DllHost, AfterAFatalErrorTheDllReleasesNothing) {
  EXPECT_EXIT(
      {
        if (!WatchImports()) WriteToStandardError("(the DLL's imports were not found)");
        if (!CallBothAndWatchTheResults()) WriteToStandardError("(wrong results)");
        heapRefuses = true;
        processEnding = true;
        decode_("abc");
      },
      ::testing::ExitedWithCode(-1),
      ::testing::MatchesRegex("Mirvane met a fatal error\\.\nCould not allocate \\d+ bytes\\."));
}

// A host may pass the byte length of a whole region of which the text fills only the start: the
// text ends at its first zero unit, and the DLL must neither read nor size anything by the rest.
// A block in proportion to 512 MiB is more than a 32-bit process can count on, and where the
// heap refuses it the DLL ends the process with its report; so the call runs in a child process
// whose standard error a failure shows, and where the heap does give it, the watch on HeapAlloc
// still sees the request.
TEST_F(DllHost, AHugeRegionIsReadOnlyUpToItsFirstZeroUnit) {
  EXPECT_EXIT(
      {
        constexpr SIZE_T kBytes = SIZE_T{512} << 20;
        auto* units = static_cast<char16_t*>(
            VirtualAlloc(nullptr, kBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (units == nullptr || !WatchImports()) {
          WriteToStandardError("(no region, or the DLL's imports were not found)");
          std::_Exit(2);
        }
        units[0] = u'A';
        units[1] = u'B';
        const char* text = encode_(units, static_cast<std::int32_t>(kBytes));
        if (std::strcmp(text, "AB") != 0) {
          WriteToStandardError(text);
          std::_Exit(1);
        }
        if (largestRequest >= kBytes / 8) {
          const std::string request = std::to_string(largestRequest);
          WriteToStandardError("(the DLL asked the heap for a block of ");
          WriteToStandardError(request.c_str());
          WriteToStandardError(" bytes)");
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirvane::testing
