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

// A text of the bytes a walk over another text keeps. `walk(append)` hands each kept piece to
// append(chars, n); it runs twice, once to count and once to fill one block of the exact size,
// so nothing is sized for the worst case. No bytes give the absent value.
template <class Walk>
OwnedText TextFromWalk(const Walk& walk) {
  std::int64_t length = 0;
  walk([&](const char*, std::int64_t n) { length += n; });
  if (length == 0) return OwnedText();
  auto* text = static_cast<char*>(AllocateBlock(length + 1));
  char* out = text;
  walk([&](const char* chars, std::int64_t n) {
    // `chars` may be the absent text when n is 0, which memcpy must not be given.
    if (n == 0) return;
    std::memcpy(out, chars, static_cast<std::size_t>(n));
    out += n;
  });
  *out = '\0';
  return OwnedText(text);
}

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
  return TextFromWalk([&](auto append) {
    for (std::int32_t i = 0; i < length;) {
      if (!IsLeadByte(text[i])) {
        if (text[i] != ' ') append(text + i, 1);
        i += 1;
      } else if (i + 1 == length) {
        break;  // a lead byte with no trail byte
      } else {
        const bool fullWidthSpace = text[i] == '\xA1' && text[i + 1] == '\xA1';
        if (!fullWidthSpace) append(text + i, 2);
        i += 2;
      }
    }
  });
}

OwnedText ReplaceText(const char* text, const char* find, const char* replacement) {
  const std::int32_t length = TextLength(text);
  const std::int32_t findLength = TextLength(find);
  if (length == 0) return OwnedText();
  if (findLength == 0) return CopyText(text);
  const std::int32_t replacementLength = TextLength(replacement);
  return TextFromWalk([&](auto append) {
    std::int32_t i = 0;
    while (length - i >= findLength) {
      if (std::memcmp(text + i, find, static_cast<std::size_t>(findLength)) == 0) {
        append(replacement, replacementLength);
        i += findLength;
      } else if (!IsLeadByte(text[i])) {
        append(text + i, 1);
        i += 1;
      } else if (i + 1 == length) {
        return;  // a lead byte with no trail byte ends the scan and is dropped
      } else {
        append(text + i, 2);
        i += 2;
      }
    }
    append(text + i, length - i);
  });
}

void WriteToMemory(const char* text, void* address) {
  const std::int32_t length = TextLength(text);
  std::memcpy(address, text == nullptr ? "" : text, static_cast<std::size_t>(length) + 1);
}

}  // namespace mirvane
