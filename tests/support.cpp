/*
 * Carries test values into the library's counted buffers and texts and back out as plain vectors
 * and strings, and runs one conversion from opening its handle to closing it.
 */
#include "support.h"

#include <cstring>

#include "encoding/converter.h"
#include "shell/constant_pool.h"

namespace mirvane::testing {

ByteList Contents(const CountedBytes* bytes) {
  const std::int32_t length = BytesLength(bytes);
  if (length == 0) return {};
  return ByteList(BytesData(bytes), BytesData(bytes) + length);
}

std::string Characters(const char* text) { return text == nullptr ? "" : text; }

OwnedBytes Buffer(const ByteList& bytes) {
  return BytesFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

OwnedText Text(const std::string& characters) { return CopyText(characters.c_str()); }

Outcome Convert(const char* source, const char* target, const ByteList& input) {
  // EXPECT lets the call run on to its return value; ASSERT returns nothing and so cannot stand in
  // a function that gives an Outcome.
  const ConverterHandle converter = OpenConverter(source, target);
  EXPECT_NE(converter, InvalidConverter) << source << " to " << target;
  bool succeeded = false;
  const OwnedBytes output = ConvertBytes(converter, Buffer(input), &succeeded);
  EXPECT_TRUE(CloseConverter(converter));
  return {Contents(output), succeeded};
}

// The heap block's owner goes into keep, which must outlive the returned pointers.
std::vector<CountedBytes*> EmptyBuffers(std::vector<OwnedBytes>& keep) {
  keep.push_back(CopyBytes(EmptyBytes()));
  return {nullptr, EmptyBytes(), keep.back()};
}

std::vector<char*> EmptyTexts(std::vector<OwnedText>& keep) {
  keep.push_back(CopyText(""));
  return {nullptr, EmptyText(), keep.back()};
}

}  // namespace mirvane::testing
