// The one place where the library calls iconv. Which iconv it is (the C library's or GNU
// libiconv, whose header renames the calls) is settled by the build.
#include "encoding/converter.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>

#include "encoding/iconv_input.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

iconv_t Descriptor(ConverterHandle converter) {
  // Reverses the cast in OpenConverter. InvalidConverter stands for no descriptor, so callers rule
  // it out first.
  return reinterpret_cast<iconv_t>(static_cast<std::uintptr_t>(converter));
}

// The scratch output of one ConvertBytes call, from the general-purpose allocator. A refusal
// is fatal like every other refused allocation: reporting it as a failed conversion would
// pass off a good text as invalid.
class WorkBuffer {
 public:
  // data_ is still null here, so realloc acts as malloc. The capacity must be above zero, since
  // realloc may answer a size of zero with null, which Resize would take for a refusal.
  explicit WorkBuffer(std::int64_t capacity) { Resize(capacity); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  ~WorkBuffer() { std::free(data_); }

  // Keeps the bytes written so far.
  void Enlarge(std::int64_t by) { Resize(capacity_ + by); }

  char* Data() const { return data_; }
  std::int64_t Capacity() const { return capacity_; }

 private:
  // realloc may move the block, so a pointer got from Data() before Enlarge must not be used after
  // it.
  void Resize(std::int64_t capacity) {
    void* data = std::realloc(data_, static_cast<std::size_t>(capacity));
    if (data == nullptr) ReportRefusedAllocation(capacity);
    data_ = static_cast<char*>(data);
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::int64_t capacity_ = 0;
};

}  // namespace

ConverterHandle OpenConverter(const char* source, const char* target) {
  // iconv_open takes the target first, the reverse of this function's own order.
  iconv_t descriptor = iconv_open(target, source);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    errno = platform::IconvOpenRefusal(errno);
    return InvalidConverter;
  }
  return static_cast<ConverterHandle>(reinterpret_cast<std::uintptr_t>(descriptor));
}

OwnedBytes ConvertBytes(ConverterHandle converter, const CountedBytes* input, bool* succeeded) {
  // Set first, so that each failing return below already reports failure; an empty result alone
  // does not tell failure from empty input.
  if (succeeded != nullptr) *succeeded = false;
  if (converter == InvalidConverter) return OwnedBytes();
  const std::int64_t inputLength = BytesLength(input);
  // Empty input is a success, and leaving here also keeps a capacity of zero away from WorkBuffer.
  if (inputLength == 0) {
    if (succeeded != nullptr) *succeeded = true;
    return OwnedBytes();
  }

  // For 1000 bytes of input the room starts at 1000 and grows by 628, to 1628 and then 2256. The
  // added 128 gives very short inputs a useful step too: one byte grows by 128.
  const std::int64_t growth = inputLength / 2 + 128;
  WorkBuffer work(inputLength);
  IconvInput in(BytesData(input));
  // `in` and inLeft live outside the loop because iconv advances them: after an enlargement the
  // next call goes on from where the last one stopped.
  std::size_t inLeft = static_cast<std::size_t>(inputLength);
  std::int64_t written = 0;
  for (int enlargements = 0;; ++enlargements) {
    // Computed anew in each round, from the count of bytes written, because Enlarge may have moved
    // the buffer.
    char* out = work.Data() + written;
    std::size_t outLeft = static_cast<std::size_t>(work.Capacity() - written);
    const std::size_t result = iconv(Descriptor(converter), in, &inLeft, &out, &outLeft);
    // Taken before the result is looked at, since iconv has usually written part of the output
    // when it stops with E2BIG.
    written = out - work.Data();
    if (result != static_cast<std::size_t>(-1)) break;
    // Only a lack of room is worth another round. An invalid or cut-off sequence, or reaching the
    // limit of enlargements, discards the partial output.
    if (errno != E2BIG || enlargements == kMaxEnlargements) return OwnedBytes();
    work.Enlarge(growth);
  }
  if (succeeded != nullptr) *succeeded = true;
  return BytesFromMemory(work.Data(), written);
}

// Makes a single iconv call into the caller's memory and never enlarges it. The counts hold after
// an early stop too, so the caller can keep what was written and go on from the first unread byte.
ConvertedRun ConvertRun(ConverterHandle converter, const void* input, std::int64_t length,
                        void* output, std::int64_t room) {
  using Stop = ConvertedRun::Stop;
  if (converter == InvalidConverter) return {0, 0, length == 0 ? Stop::kNone : Stop::kNotValid};
  IconvInput in(input);
  std::size_t inLeft = static_cast<std::size_t>(length);
  char* out = static_cast<char*>(output);
  std::size_t outLeft = static_cast<std::size_t>(room);
  const std::size_t result = iconv(Descriptor(converter), in, &inLeft, &out, &outLeft);
  // EINVAL means the input ends inside a sequence, which more bytes may complete; errors other
  // than it and E2BIG count as not valid.
  const Stop stop = result != static_cast<std::size_t>(-1) ? Stop::kNone
                    : errno == E2BIG                       ? Stop::kNoRoom
                    : errno == EINVAL                      ? Stop::kIncomplete
                                                           : Stop::kNotValid;
  // iconv leaves what remains, so the amounts used are differences: a length of 10 with 3 left
  // means 7 bytes read.
  return {length - static_cast<std::int64_t>(inLeft), room - static_cast<std::int64_t>(outLeft),
          stop};
}

bool CloseConverter(ConverterHandle converter) {
  if (converter == InvalidConverter) return false;
  // The handle must not be used after this call.
  return iconv_close(Descriptor(converter)) == 0;
}

void ResetConverter(ConverterHandle converter) {
  // With no input and no output, iconv puts the descriptor back in its initial shift state and
  // writes nothing, so the next text does not inherit state from the last.
  if (converter != InvalidConverter) iconv(Descriptor(converter), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace mirvane
