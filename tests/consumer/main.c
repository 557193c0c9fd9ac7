/* A host outside the tree, built against the installed library. */
#include <mirvane.h>
#include <stdio.h>
#include <string.h>

/* Calls both exported functions once and exits with 1 if a text or the stored length differs. */
int main(void) {
  const char* decoded = Usc2ToUtf8("a\\u4E2D");
  int32_t length;
  /* The length sits just before the text; 8 is four UTF-8 bytes plus four more. */
  memcpy(&length, decoded - 4, sizeof length);
  static const uint16_t euro_and_a[] = {0x20AC, 0x0041};
  const char* encoded = Utf16ToUsc2(euro_and_a, 4);
  if (strcmp(decoded, "a\xE4\xB8\xAD") != 0 || length != 8 || strcmp(encoded, "\\u20ACA") != 0) {
    fprintf(stderr, "unexpected results: %s (%d) / %s\n", decoded, (int)length, encoded);
    return 1;
  }
  puts("consumer: both functions gave the expected results");
  return 0;
}
