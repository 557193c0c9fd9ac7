// Where the loaded Mirvane shared library lies in memory, so that a test can tell the
// library's own calls of the C library's allocator from everybody else's.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>

namespace mirvane::testing {

struct AddressRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool Holds(const void* address) const {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= start && at < end;
  }
};

// The span of the loaded segments of the shared object that holds `symbol`.
inline AddressRange RangeOfObjectHolding(const void* symbol) {
  Dl_info info{};
  AddressRange range;
  if (dladdr(symbol, &info) == 0) return range;
  struct Search {
    std::uintptr_t base;
    AddressRange* range;
  } search{reinterpret_cast<std::uintptr_t>(info.dli_fbase), &range};
  dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (object->dlpi_addr != s->base) return 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
          if (s->range->start == 0 || start < s->range->start) s->range->start = start;
          s->range->end = std::max(s->range->end, start + segment.p_memsz);
        }
        return 1;
      },
      &search);
  return range;
}

}  // namespace mirvane::testing
