// HeapText: 8-bit GB2312 characters ending in one zero byte, referred to by the address of its
// first character. A byte below 0x80 is one character; a byte of 0x80 or above starts a
// double-byte character with the byte after it. The empty text is the absent value (null),
// EmptyText or a block holding only the zero byte; every operation treats them alike, and the
// operations that build a text give the absent value for an empty result.
#pragma once

#include <cstdint>

#include "values/counted_bytes.h"
#include "values/owned.h"

namespace mirvane {

using OwnedText = Owned<char>;

// The number of bytes before the zero byte; 0 for the absent value.
std::int32_t TextLength(const char* text);

// The address of the first character: the text's own address.
inline char* TextData(char* text) { return text; }
inline const char* TextData(const char* text) { return text; }

// n spaces and the zero byte; absent for n <= 0.
OwnedText BlankText(std::int64_t n);

// A new block with the same characters; absent for absent.
OwnedText CopyText(const char* text);

// The characters without the zero byte; absent for the empty text.
OwnedBytes TextToBytes(const char* text);

// The bytes before the buffer's first zero byte (all of them when it has none) as a text;
// absent when there are none.
OwnedText BytesToText(const CountedBytes* bytes);

// Negative, zero or positive as `a` sorts before, with or after `b`, byte by byte as unsigned
// values; the absent text counts as the empty text.
int CompareText(const char* a, const char* b);

// The text without its ASCII spaces (20) and full-width spaces (A1 A1). A lead byte right
// before the zero byte is dropped.
OwnedText RemoveSpaces(const char* text);

// The text with every occurrence of `find` replaced, left to right, never starting inside a
// double-byte character; a copy when `find` is empty, and absent when the text is.
OwnedText ReplaceText(const char* text, const char* find, const char* replacement);

// Copies the characters and the zero byte to `address` (TextLength + 1 bytes).
void WriteToMemory(const char* text, void* address);

}  // namespace mirvane
