// Deterministic test texts for the benchmarks: the same kind, size and seed always give the
// same bytes, on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::bench {

enum class Corpus {
  kZh,       // Chinese prose in GB2312: frequent hanzi, punctuation, line breaks; no escapes
  kAscii,    // English prose; no escapes
  kMixed,    // kZh with about 5 % of its characters escapes of characters GB2312 lacks
  kEscaped,  // English prose in which every Chinese character is an escape
  kEmoji,    // mostly emoji, written as surrogate-pair escapes
};

std::string_view CorpusName(Corpus corpus);
const std::vector<Corpus>& AllCorpora();

// Escaped GB2312 text of at most `size` bytes (as close to it as whole characters allow).
std::string MakeCorpus(Corpus corpus, std::size_t size, std::uint64_t seed);

// `count` such texts, one after the other from the same writer: different texts of the same
// kind, the first of them MakeCorpus's.
std::vector<std::string> MakeCorpusTexts(Corpus corpus, std::size_t size, std::size_t count,
                                         std::uint64_t seed);

// The UTF-16LE bytes that decoding `text` gives: what a host would hand the encoder.
std::string DecodedAsUtf16Le(const std::string& text);

}  // namespace mirvane::bench
