// iconv asked directly, through a conversion of the test's own, for comparing the library's
// answers with iconv's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/converter.h"

namespace mirvane::testing {

class DirectIconv {
 public:
  struct Answer {
    std::string bytes;        // what iconv wrote
    std::int64_t consumed;    // how many input bytes it converted
    ConvertedRun::Stop stop;  // why it stopped there
    bool Converted() const { return stop == ConvertedRun::Stop::kNone; }
  };

  DirectIconv(const char* source, const char* target) : conversion_(source, target) {}

  // The answer for `input` on its own, from the conversion's initial state.
  Answer Ask(std::string_view input) const {
    ResetConverter(conversion_.Handle());
    std::string out(4 * input.size() + 16, '\0');
    const ConvertedRun run =
        ConvertRun(conversion_.Handle(), input.data(), static_cast<std::int64_t>(input.size()),
                   out.data(), static_cast<std::int64_t>(out.size()));
    out.resize(static_cast<std::size_t>(run.written));
    return {out, run.consumed, run.stop};
  }

 private:
  Conversion conversion_;
};

}  // namespace mirvane::testing
