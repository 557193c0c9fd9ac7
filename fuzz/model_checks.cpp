#include "model_checks.h"

#include <algorithm>
#include <optional>
#include <string>

#include "checks.h"
#include "reference/literal.h"

namespace mirvane::fuzz {
namespace {

// The model's UTF-8 for a text without zero bytes, without the four zero bytes it ends with.
std::string ModelDecoded(const std::string& text) {
  const OwnedBytes utf8 = reference::DecodeEscapes(text.c_str());
  return std::string(reinterpret_cast<const char*>(BytesData(utf8.Get())),
                     static_cast<std::size_t>(BytesLength(utf8) - 4));
}

// Whether any decoding rule looks at the character: the model and the decoder treat all others
// alike.
bool IsReadByTheRules(char c) {
  return c == '\\' || c == 'u' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// The model's UTF-8 for a text that holds zero bytes. The model reads a C string, so each zero
// is handed to it as a stand-in, an ASCII character that no rule looks at and that the text
// does not hold, and turned back into a zero in what it gives: each zero gives exactly one
// byte, so a stand-in is taken only when the output holds it as often as the text holds zeros
// (an escape of its value gives it too). None when the text leaves no stand-in.
std::optional<std::string> ModelDecodedWithZeros(std::string_view text) {
  const auto zeros = std::count(text.begin(), text.end(), '\0');
  for (char standIn = 1; standIn < 0x7F; ++standIn) {
    if (IsReadByTheRules(standIn) || text.find(standIn) != std::string_view::npos) continue;
    std::string replaced(text);
    std::replace(replaced.begin(), replaced.end(), '\0', standIn);
    std::string utf8 = ModelDecoded(replaced);
    if (utf8.empty()) return utf8;  // not GB2312 throughout
    if (std::count(utf8.begin(), utf8.end(), standIn) != zeros) continue;
    std::replace(utf8.begin(), utf8.end(), standIn, '\0');
    return utf8;
  }
  return std::nullopt;
}

std::string Describe(std::optional<std::size_t> offset) {
  return offset ? "byte " + std::to_string(*offset) : "nowhere";
}

}  // namespace

Codec& KeptCodec() {
  static Codec codec;
  return codec;
}

void ExpectSame(const char* what, std::string_view got, std::string_view expected) {
  if (got == expected) return;
  const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  Fail(std::string(what) + " differs at byte " + std::to_string(at.first - got.begin()) + " of " +
       std::to_string(got.size()) + " (expected " + std::to_string(expected.size()) + " bytes)");
}

void CompareDecoded(std::string_view text, std::string_view exported) {
  const Decoded decoded = KeptCodec().Decode(text);
  const std::optional<std::size_t> stop = Convert("GB2312", "UTF-16BE", text).stoppedAt;
  if (decoded.invalidAt != stop) {
    Fail("Codec::Decode refuses at " + Describe(decoded.invalidAt) + ", iconv stops at " +
         Describe(stop));
  }
  const std::string_view beforeZero = text.substr(0, text.find('\0'));
  const std::string model = ModelDecoded(std::string(beforeZero));
  ExpectSame("Usc2ToUtf8 against the model", exported, model);
  if (beforeZero.size() == text.size()) {
    ExpectSame("Codec::Decode against the model", decoded.utf8.View(), model);
  } else if (const std::optional<std::string> whole = ModelDecodedWithZeros(text)) {
    ExpectSame("Codec::Decode against the model", decoded.utf8.View(), *whole);
  }
}

void CompareEncoded(const std::uint8_t* bytes, std::size_t size, std::string_view exported) {
  const OwnedText model = reference::EncodeEscapes(bytes, static_cast<std::int32_t>(size));
  const std::string_view expected = model.Get() == nullptr ? "" : model.Get();
  ExpectSame("Utf16ToUsc2 against the model", exported, expected);
  std::u16string units(size / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  }
  ExpectSame("Codec::Encode against the model", KeptCodec().Encode(units).View(), expected);
}

}  // namespace mirvane::fuzz
