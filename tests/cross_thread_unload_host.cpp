// A host that loads the shared library with dlopen, calls both functions on its own thread and
// unloads the library with dlclose on another, several times over. Under Valgrind
// (scripts/test-all) whatever such an unload leaves behind is a definite loss, as the
// library's data, which held the last pointers to it, is gone; under LeakSanitizer likewise.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Decode = const char* (*)(const char*);
using Encode = const char* (*)(const void*, std::int32_t);

// Loads the library, calls both functions here and unloads it on a thread of its own; false,
// with the reason on standard error, when any step fails.
bool LoadCallAndUnloadOnAnotherThread() {
  void* library = dlopen(MIRVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return false;
  }
  const auto decode = reinterpret_cast<Decode>(dlsym(library, "Usc2ToUtf8"));
  const auto encode = reinterpret_cast<Encode>(dlsym(library, "Utf16ToUsc2"));
  const char16_t euro[] = u"\u20AC";
  const bool converted = decode != nullptr && encode != nullptr &&
                         std::strcmp(decode("\\u4E2D\xD6\xD0"), "\xE4\xB8\xAD\xE4\xB8\xAD") == 0 &&
                         std::strcmp(encode(euro, 2), "\\u20AC") == 0;
  if (!converted) std::fputs("the functions are missing or gave other results\n", stderr);
  int closed = -1;
  std::thread([&] { closed = dlclose(library); }).join();
  if (closed != 0) std::fprintf(stderr, "dlclose: %s\n", dlerror());
  return converted && closed == 0;
}

}  // namespace

int main() {
  constexpr int kCycles = 3;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    if (!LoadCallAndUnloadOnAnotherThread()) return 1;
  }
  return 0;
}
