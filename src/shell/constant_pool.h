// ConstantPool: one read-only area of the library image holding every constant value. A
// constant stands wherever a value is expected; ReleaseBlock recognises it by its address and
// leaves it alone. The accessors hand out writable pointers only so that constants fit where
// heap values go; nothing ever writes through them, and the pool lies in read-only memory.
#pragma once

#include "values/counted_bytes.h"

namespace mirvane {

bool IsInConstantPool(const void* address);

CountedBytes* EmptyBytes();
char* EmptyText();

// Encoding names as the converter hands them to iconv.
char* Gb2312Name();
char* Utf16BeName();
char* Utf8Name();

char* CrLfText();

// UTF-16BE pieces of the decoder.
CountedBytes* BackslashUnit();    // 00 5C
CountedBytes* LetterUUnit();      // 00 75
CountedBytes* EscapeMarkUnits();  // 00 5C 00 75
CountedBytes* TerminatorUnit();   // 00 00

// The two bytes "\u" that start every escape the encoder writes.
CountedBytes* EscapeMarkBytes();  // 5C 75

}  // namespace mirvane
