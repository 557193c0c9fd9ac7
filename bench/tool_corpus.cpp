// Writes a long corpus text to standard output for the tool benchmark, in one of three forms
// of the same text: the escaped GB2312 a decode reads, the UTF-8 it gives (what an encode
// reads), or the escaped GB2312 encoding that UTF-8 gives. The text is a cycle of distinct
// one-mebibyte corpus texts, each ended by a line break, so that converting the pieces one by
// one with the C++ codec gives the conversion of the whole: the forms are references for the
// tool's output at any length, made in constant memory.
//
//   mirvane_tool_corpus KIND FORM BYTES [SIZED-BY]
//
// KIND is a corpus name (zh, ascii, mixed, escaped, emoji); FORM is escaped, utf8 or encoded;
// the text is the fewest whole pieces whose SIZED-BY form (FORM unless given) holds at least
// BYTES bytes.
#include <mirvane/codec.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "standard_output.h"

namespace mirvane::bench {
namespace {

constexpr std::size_t kPieceBytes = 1 << 20;
constexpr std::size_t kDistinctPieces = 16;
constexpr std::uint64_t kSeed = 20261216;
constexpr std::array<std::string_view, 3> kForms = {"escaped", "utf8", "encoded"};

// One piece of the text in each form, in the order of kForms.
using Forms = std::array<std::string, 3>;

Forms MakePiece(Corpus corpus, std::uint64_t seed) {
  Codec codec;
  Forms forms;
  forms[0] = MakeCorpus(corpus, kPieceBytes - 1, seed) + "\n";
  forms[1] = std::string(codec.Decode(forms[0]).utf8.View());
  const std::string utf16le = DecodedAsUtf16Le(forms[0]);
  std::u16string units(utf16le.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                     static_cast<unsigned char>(utf16le[2 * i + 1]) << 8);
  }
  forms[2] = std::string(codec.Encode(units).View());
  return forms;
}

std::size_t FormIndex(std::string_view name) {
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    if (kForms[i] == name) return i;
  }
  std::fprintf(stderr, "mirvane_tool_corpus: no form '%.*s'\n", static_cast<int>(name.size()),
               name.data());
  std::exit(2);
}

bool FindCorpus(std::string_view name, Corpus& corpus) {
  for (const Corpus candidate : AllCorpora()) {
    if (CorpusName(candidate) != name) continue;
    corpus = candidate;
    return true;
  }
  return false;
}

int Run(int argc, char** argv) {
  Corpus corpus;
  if ((argc != 4 && argc != 5) || !FindCorpus(argv[1], corpus)) {
    std::fprintf(stderr, "usage: mirvane_tool_corpus KIND FORM BYTES [SIZED-BY]\n");
    return 2;
  }
  const std::size_t form = FormIndex(argv[2]);
  const std::uint64_t bytes = std::strtoull(argv[3], nullptr, 10);
  const std::size_t sizedBy = FormIndex(argc == 5 ? argv[4] : argv[2]);
  std::vector<Forms> pieces;
  for (std::size_t i = 0; i < kDistinctPieces; ++i) pieces.push_back(MakePiece(corpus, kSeed + i));
  std::uint64_t counted = 0;
  for (std::size_t i = 0; counted < bytes; i = (i + 1) % kDistinctPieces) {
    if (!WriteAll(pieces[i][form])) return 1;
    counted += pieces[i][sizedBy].size();
  }
  return 0;
}

}  // namespace
}  // namespace mirvane::bench

int main(int argc, char** argv) { return mirvane::bench::Run(argc, argv); }
