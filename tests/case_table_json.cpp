// Writes the shared table of conversion cases as JSON on standard output, bytes in hexadecimal,
// for the JavaScript package's tests to run the same cases:
// {"decoder": [{"input", "utf8", "invalidAt"}...], "encoder": [{"utf16le", "text"}...]}
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion_cases.h"

namespace {

template <typename Bytes>
std::string HexOf(const Bytes& bytes) {
  std::string hex;
  for (const auto byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
    hex += pair;
  }
  return '"' + hex + '"';
}

}  // namespace

int main() {
  using namespace mirvane::testing;
  std::string json = "{\"decoder\": [";
  std::string_view comma;
  for (const DecoderCase& c : DecoderCases()) {
    json += std::string(comma) + "{\"input\": " + HexOf(c.input) + ", \"utf8\": " + HexOf(c.utf8) +
            ", \"invalidAt\": " + (c.invalidAt ? std::to_string(*c.invalidAt) : "null") + "}";
    comma = ", ";
  }
  json += "], \"encoder\": [";
  comma = "";
  for (const EncoderCase& c : EncoderCases()) {
    json += std::string(comma) + "{\"utf16le\": " + HexOf(c.utf16le) +
            ", \"text\": " + HexOf(c.text) + "}";
    comma = ", ";
  }
  std::puts((json + "]}").c_str());
}
