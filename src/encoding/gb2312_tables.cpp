// The fill asks one question a call, each from the conversion's initial state: the answer for
// a character is then iconv's whatever stands around it, since GB2312 is written one character
// at a time with no state. The tables lie in the library's own zero-filled storage, so filling
// them allocates nothing and nothing needs releasing when the library is unloaded.
#include "encoding/gb2312_tables.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "encoding/converter.h"
#include "shell/constant_pool.h"
#include "shell/fatal_error.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

// Plain storage with no constructor or destructor to run: the state is constant-initialised,
// so that a first call on any thread, at any time after loading, finds it as it should.
Gb2312Tables tables;
std::atomic<bool> decodingFilled{false};
std::atomic<bool> encodingFilled{false};

// Whether `conversion` opened; otherwise `failure` says why. Called straight after the open,
// while errno is still the open's.
bool Opened(const Conversion& conversion, const char* source, const char* target,
            TablesUnavailable& failure) {
  if (conversion.Handle() != InvalidConverter) return true;
  failure.errorNumber = errno;
  std::snprintf(failure.message, sizeof failure.message,
                "cannot open iconv's conversion from %s to %s: %s", source, target,
                std::strerror(failure.errorNumber));
  return false;
}

// What iconv gives for the `length` bytes at `input` on its own, or stopped how.
struct Answer {
  std::uint8_t bytes[8];
  std::int64_t written;
  ConvertedRun::Stop stop;
};

Answer Ask(ConverterHandle converter, const std::uint8_t* input, std::int64_t length) {
  Answer answer{};
  ResetConverter(converter);
  const ConvertedRun run = ConvertRun(converter, input, length, answer.bytes, sizeof answer.bytes);
  answer.written = run.written;
  answer.stop = run.stop;
  return answer;
}

// The code unit whose UTF-8 the `length` bytes are, or -1 where they are not the UTF-8 of one
// character of the basic plane that is no surrogate.
std::int32_t UnitOfUtf8(const std::uint8_t* bytes, std::int64_t length) {
  std::int32_t unit = -1;
  if (length == 1 && bytes[0] < 0x80) unit = bytes[0];
  if (length == 2 && bytes[0] >= 0xC2 && bytes[0] < 0xE0) unit = (bytes[0] & 0x1F) << 6;
  if (length == 3 && bytes[0] >= 0xE0 && bytes[0] < 0xF0) unit = (bytes[0] & 0x0F) << 12;
  for (std::int64_t k = 1; k < length && unit >= 0; ++k) {
    const bool continuation = (bytes[k] & 0xC0) == 0x80;
    unit = continuation ? unit | (bytes[k] & 0x3F) << (6 * (length - 1 - k)) : -1;
  }
  const bool shortest = length < 3 || unit >= 0x800;
  return shortest && (unit < 0xD800 || unit > 0xDFFF) ? unit : -1;
}

bool FillDecoding(TablesUnavailable& failure) {
  const Conversion toUtf8(Gb2312Name(), Utf8Name());
  if (!Opened(toUtf8, Gb2312Name(), Utf8Name(), failure)) return false;
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      tables.characterUnits[PairIndex(first, second)] = static_cast<std::uint16_t>(first);
    }
  }
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::uint8_t alone = static_cast<std::uint8_t>(lead);
    tables.leads[lead - 0x80] =
        Ask(toUtf8.Handle(), &alone, 1).stop == ConvertedRun::Stop::kIncomplete;
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      std::uint16_t& unit = tables.characterUnits[PairIndex(lead, trail)];
      unit = kNoUnit;
      // A byte refused on its own is refused whatever follows it.
      if (!tables.leads[lead - 0x80]) continue;
      const std::uint8_t pair[2] = {alone, static_cast<std::uint8_t>(trail)};
      const Answer answer = Ask(toUtf8.Handle(), pair, 2);
      // A GB2312 character is one code unit of the basic plane, one to three bytes of UTF-8.
      const std::int32_t answered = UnitOfUtf8(answer.bytes, answer.written);
      if (answer.stop != ConvertedRun::Stop::kNone || answered < 0) continue;
      Utf8Character& character = tables.pairs[PairIndex(lead, trail)];
      for (std::int64_t k = 0; k < answer.written; ++k) character.bytes[k] = answer.bytes[k];
      character.length = static_cast<std::uint8_t>(answer.written);
      unit = static_cast<std::uint16_t>(answered);
    }
  }
  return true;
}

bool FillEncoding(TablesUnavailable& failure) {
  const Conversion toGb2312(Utf16BeName(), Gb2312Name());
  if (!Opened(toGb2312, Utf16BeName(), Gb2312Name(), failure)) return false;
  // A zero unit ends the text, and a surrogate is escaped, so neither is ever converted: they
  // have no form whatever iconv says.
  for (int unit = 1; unit <= 0xFFFF; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit >> 8),
                                   static_cast<std::uint8_t>(unit)};
    const Answer answer = Ask(toGb2312.Handle(), bytes, 2);
    if (answer.stop != ConvertedRun::Stop::kNone) continue;
    // GB2312 writes a character as one byte below 0x80 or as a lead byte of 0x80 and more and
    // its trail; an answer of another shape is taken for none, and the unit is escaped.
    const bool oneByte = answer.written == 1 && answer.bytes[0] != 0 && answer.bytes[0] < 0x80;
    const bool pair = answer.written == 2 && answer.bytes[0] >= 0x80;
    if (!oneByte && !pair) continue;
    tables.units[unit] = {{answer.bytes[0], pair ? answer.bytes[1] : std::uint8_t{0}}};
  }
  return true;
}

// Held by a thread while it fills and, for the length of a fork, by the thread that forks: a
// child forked while another thread is inside iconv would find the C library's own iconv lock
// taken, with no thread left to release it, and wait for ever at its first conversion. It holds
// the holder's process, so that a child forked without the fork handlers, as by _Fork, takes
// over a hold that no thread of its own will release.
std::atomic<unsigned long> fillsHolder{0};

void HoldFills() {
  const unsigned long mine = platform::ProcessId();
  for (;;) {
    unsigned long seen = fillsHolder.load(std::memory_order_acquire);
    if (seen != mine && fillsHolder.compare_exchange_weak(seen, mine, std::memory_order_acquire)) {
      return;
    }
    platform::YieldToOtherThreads();  // another thread fills, in a few milliseconds
  }
}

void ReleaseFills() { fillsHolder.store(0, std::memory_order_release); }

// Whether forks wait for fills; set under the hold, so that it takes no lock of its own that a
// child forked at that moment would find taken.
bool forksWait = false;

// Fills a half of the tables, unless it is filled; the halves are apart in memory, so that one
// thread may fill one while another reads the other. Fills take turns under the hold; a fill
// that fails leaves its half empty, for the next call to try again.
bool FillOnce(std::atomic<bool>& filled, bool (*fill)(TablesUnavailable&),
              TablesUnavailable& failure) {
  if (filled.load(std::memory_order_acquire)) return true;
  HoldFills();
  if (!forksWait) {
    platform::AroundForks(HoldFills, ReleaseFills);
    forksWait = true;
  }
  // Another thread may have filled it while this one waited.
  const bool ready = filled.load(std::memory_order_relaxed) || fill(failure);
  if (ready) filled.store(true, std::memory_order_release);
  ReleaseFills();
  return ready;
}

const Gb2312Tables& FilledOrFatal(bool (*fillHalf)(TablesUnavailable&)) {
  TablesUnavailable failure;
  if (!fillHalf(failure)) ReportFatalError(failure.errorNumber, failure.message);
  return tables;
}

}  // namespace

bool FillDecodingTables(TablesUnavailable& failure) {
  return FillOnce(decodingFilled, FillDecoding, failure);
}

bool FillEncodingTables(TablesUnavailable& failure) {
  return FillOnce(encodingFilled, FillEncoding, failure);
}

const Gb2312Tables& FilledDecodingTables() { return FilledOrFatal(FillDecodingTables); }

const Gb2312Tables& FilledEncodingTables() { return FilledOrFatal(FillEncodingTables); }

const Gb2312Tables& FilledGb2312Tables() {
  FilledDecodingTables();
  return FilledEncodingTables();
}

}  // namespace mirvane
