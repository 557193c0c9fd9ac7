#include "values/heap_text.h"

#include <cstring>

namespace mirvane {
namespace {

bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// A text of the n bytes at `chars` and the zero byte; absent for n = 0.
OwnedText TextFromMemory(const char* chars, std::int64_t n) {
  if (n <= 0) return OwnedText();
  auto* text = static_cast<char*>(AllocateBlock(n + 1));
  std::memcpy(text, chars, static_cast<std::size_t>(n));
  text[n] = '\0';
  return OwnedText(text);
}

// Collects the bytes a walk over a text keeps, within the capacity given.
class TextBuilder {
 public:
  explicit TextBuilder(std::int64_t capacity) : scratch_(BlankText(capacity)) {}
  // `chars` may be the absent text when n is 0, which memcpy must not be given.
  void Append(const char* chars, std::int32_t n) {
    if (n == 0) return;
    std::memcpy(scratch_.Get() + used_, chars, static_cast<std::size_t>(n));
    used_ += n;
  }
  OwnedText Finish() const { return TextFromMemory(scratch_, used_); }

 private:
  OwnedText scratch_;
  std::int64_t used_ = 0;
};

}  // namespace

std::int32_t TextLength(const char* text) {
  return text == nullptr ? 0 : static_cast<std::int32_t>(std::strlen(text));
}

OwnedText BlankText(std::int64_t n) {
  if (n <= 0) return OwnedText();
  auto* text = static_cast<char*>(AllocateBlock(n + 1));
  std::memset(text, ' ', static_cast<std::size_t>(n));
  text[n] = '\0';
  return OwnedText(text);
}

OwnedText CopyText(const char* text) {
  if (text == nullptr) return OwnedText();
  const std::int32_t length = TextLength(text);
  auto* copy = static_cast<char*>(AllocateBlock(std::int64_t{length} + 1));
  std::memcpy(copy, text, static_cast<std::size_t>(length) + 1);
  return OwnedText(copy);
}

OwnedBytes TextToBytes(const char* text) { return BytesFromMemory(text, TextLength(text)); }

OwnedText BytesToText(const CountedBytes* bytes) {
  const std::int32_t length = BytesLength(bytes);
  if (length == 0) return OwnedText();
  const auto* data = reinterpret_cast<const char*>(BytesData(bytes));
  const void* zero = std::memchr(data, 0, static_cast<std::size_t>(length));
  return TextFromMemory(data, zero == nullptr ? length : static_cast<const char*>(zero) - data);
}

int CompareText(const char* a, const char* b) {
  return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}

OwnedText RemoveSpaces(const char* text) {
  const std::int32_t length = TextLength(text);
  if (length == 0) return OwnedText();
  TextBuilder kept(length);
  for (std::int32_t i = 0; i < length;) {
    if (!IsLeadByte(text[i])) {
      if (text[i] != ' ') kept.Append(text + i, 1);
      i += 1;
    } else if (i + 1 == length) {
      break;  // a lead byte with no trail byte
    } else {
      const bool fullWidthSpace = text[i] == '\xA1' && text[i + 1] == '\xA1';
      if (!fullWidthSpace) kept.Append(text + i, 2);
      i += 2;
    }
  }
  return kept.Finish();
}

OwnedText ReplaceText(const char* text, const char* find, const char* replacement) {
  const std::int32_t length = TextLength(text);
  const std::int32_t findLength = TextLength(find);
  if (length == 0 || findLength == 0) return CopyText(text);
  const std::int32_t replacementLength = TextLength(replacement);

  // Each match of findLength bytes gives at most replacementLength bytes.
  const std::int64_t capacity =
      replacementLength <= findLength
          ? length
          : length + (std::int64_t{length} / findLength) * (replacementLength - findLength);
  TextBuilder result(capacity);
  std::int32_t i = 0;
  while (length - i >= findLength) {
    if (std::memcmp(text + i, find, static_cast<std::size_t>(findLength)) == 0) {
      result.Append(replacement, replacementLength);
      i += findLength;
    } else if (!IsLeadByte(text[i])) {
      result.Append(text + i, 1);
      i += 1;
    } else if (i + 1 == length) {
      return result.Finish();  // a lead byte with no trail byte ends the scan and is dropped
    } else {
      result.Append(text + i, 2);
      i += 2;
    }
  }
  result.Append(text + i, length - i);
  return result.Finish();
}

void WriteToMemory(const char* text, void* address) {
  const std::int32_t length = TextLength(text);
  std::memcpy(address, text == nullptr ? "" : text, static_cast<std::size_t>(length) + 1);
}

}  // namespace mirvane
