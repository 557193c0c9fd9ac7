// Writes real text, read as UTF-8 from standard input, repeated to a size, in one of the forms
// the benchmarks read it in:
//
//   mirvane_real_corpus FORM BYTES [SIZED-BY] < TEXT.utf8
//
//   escaped           escaped GB2312, as Mirvane's encoder writes the text (what decode reads)
//   utf8, utf16le     the text itself (what the tool's and the library's encode read)
//   utf8-replaced,    the text with every character GB2312 lacks replaced by '?', as the peers'
//   utf16le-replaced  own replacement writes it (what they encode)
//
// The output is the whole text as many times as fits, then its longest prefix of whole
// characters that fits, in BYTES bytes of the SIZED-BY form (FORM unless given), so that the
// forms of one size hold the same characters.
#include <mirvane.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "standard_output.h"

namespace mirvane::bench {
namespace {

constexpr std::array<std::string_view, 5> kForms = {"escaped", "utf8", "utf16le", "utf8-replaced",
                                                    "utf16le-replaced"};

// The text in every form, and where each of its characters starts in each.
struct Forms {
  std::array<std::string, kForms.size()> text;
  std::array<std::vector<std::size_t>, kForms.size()> starts;  // one more than the characters
};

std::string Utf16Le(char32_t c) {
  std::string bytes;
  const auto unit = [&bytes](std::uint32_t u) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  return bytes;
}

// The escaped GB2312 that Mirvane's exported encoder writes for `utf16le`.
std::string Escaped(const std::string& utf16le) {
  return Utf16ToUsc2(utf16le.data(), static_cast<std::int32_t>(utf16le.size()));
}

// Splits well-formed UTF-8 into characters; false at anything else.
bool SplitCharacters(const std::string& utf8, std::vector<std::string_view>& characters,
                     std::vector<char32_t>& codes) {
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > utf8.size() || lead == 0) return false;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (utf8[at + k] & 0x3F);
    characters.push_back(std::string_view(utf8).substr(at, length));
    codes.push_back(code);
    at += length;
  }
  return true;
}

bool MakeForms(const std::string& utf8, Forms& forms) {
  std::vector<std::string_view> characters;
  std::vector<char32_t> codes;
  if (!SplitCharacters(utf8, characters, codes)) return false;
  std::map<char32_t, std::string> escapedOf;  // one encoder call for each distinct character
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::string units = Utf16Le(codes[i]);
    auto found = escapedOf.find(codes[i]);
    if (found == escapedOf.end()) found = escapedOf.emplace(codes[i], Escaped(units)).first;
    const std::string& escaped = found->second;
    const bool lacking = escaped.size() >= 6 && escaped.compare(0, 2, "\\u") == 0;
    const std::array<std::string_view, kForms.size()> pieces = {
        escaped, characters[i], units, lacking ? "?" : characters[i],
        lacking ? std::string_view("?\0", 2) : std::string_view(units)};
    for (std::size_t f = 0; f < kForms.size(); ++f) {
      forms.starts[f].push_back(forms.text[f].size());
      forms.text[f] += pieces[f];
    }
  }
  for (std::size_t f = 0; f < kForms.size(); ++f) forms.starts[f].push_back(forms.text[f].size());
  // Character by character is one call of the whole: the encoder looks at nothing beyond a
  // character but its surrogate partner.
  return forms.text[0] == Escaped(forms.text[2]);
}

std::size_t FormIndex(std::string_view name) {
  const auto found = std::find(kForms.begin(), kForms.end(), name);
  if (found != kForms.end()) return static_cast<std::size_t>(found - kForms.begin());
  std::fprintf(stderr, "mirvane_real_corpus: no form '%.*s'\n", static_cast<int>(name.size()),
               name.data());
  std::exit(2);
}

int Run(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: mirvane_real_corpus FORM BYTES [SIZED-BY] < TEXT.utf8\n");
    return 2;
  }
  const std::size_t form = FormIndex(argv[1]);
  std::uint64_t left = std::strtoull(argv[2], nullptr, 10);
  const std::size_t sizedBy = FormIndex(argc == 4 ? argv[3] : argv[1]);
  const std::string utf8(std::istreambuf_iterator<char>(std::cin), {});
  Forms forms;
  if (utf8.empty() || !MakeForms(utf8, forms)) {
    std::fprintf(stderr, "mirvane_real_corpus: the input is not UTF-8 the encoder takes whole\n");
    return 1;
  }
  const std::vector<std::size_t>& sizes = forms.starts[sizedBy];
  for (; left >= sizes.back(); left -= sizes.back()) {
    if (!WriteAll(forms.text[form])) return 1;
  }
  // The characters whose sized-by form still fits.
  const auto end = std::upper_bound(sizes.begin(), sizes.end(), left) - 1;
  const std::size_t characters = static_cast<std::size_t>(end - sizes.begin());
  const std::string_view text = forms.text[form];
  return WriteAll(text.substr(0, forms.starts[form][characters])) ? 0 : 1;
}

}  // namespace
}  // namespace mirvane::bench

int main(int argc, char** argv) { return mirvane::bench::Run(argc, argv); }
