/* Mirvane: conversions between Unicode and escaped GB2312, 8-bit GB2312 (EUC-CN) text in
 * which a UTF-16 code unit may stand as a backslash, the letter u and four hexadecimal digits.
 *
 * The library owns every result. A result stays valid, read-only, until the next call of the
 * same function or until the library is unloaded; calls of the other function leave it alone.
 * Calls must not overlap: a host that calls from several threads serialises its calls. */
#ifndef MIRVANE_H
#define MIRVANE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(MIRVANE_BUILDING)
#    define MIRVANE_API __declspec(dllexport)
#  else
#    define MIRVANE_API __declspec(dllimport)
#  endif
#  define MIRVANE_CALL __stdcall
#else
#  if defined(__GNUC__)
#    define MIRVANE_API __attribute__((visibility("default")))
#  else
#    define MIRVANE_API
#  endif
#  define MIRVANE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the zero-terminated escaped GB2312 `text` (null counts as empty) to UTF-8.
 * Returns the UTF-8 bytes followed by four zero bytes, never null; the int32_t just before the
 * returned address holds the byte length, those four zero bytes included. Malformed escapes
 * follow fixed rules; a text that is not valid GB2312 throughout gives an empty result. */
MIRVANE_API const char* MIRVANE_CALL Usc2ToUtf8(const char* text);

/* Encodes `byte_length` bytes of UTF-16LE at `data` (an odd last byte ignored) to a
 * zero-terminated GB2312 text, never null, writing \uXXXX (uppercase) for every unit GB2312
 * lacks, every surrogate and the unit after a surrogate. A zero unit ends the text, except
 * right after a surrogate, where it is escaped as the surrogate's partner. A length of 0 or
 * less, or a null `data`, gives the empty text and reads nothing. */
MIRVANE_API const char* MIRVANE_CALL Utf16ToUsc2(const void* data, int32_t byte_length);

#ifdef __cplusplus
}
#endif

#endif /* MIRVANE_H */
