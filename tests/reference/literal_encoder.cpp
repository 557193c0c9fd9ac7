// The encoder takes the input's code units one at a time: a unit GB2312 holds is converted on
// its own, anything else is escaped. The output is written in place into a scratch text of
// three bytes per input byte (six per unit, the size of an escape), sized once.
#include "escape/code_units.h"
#include "reference/literal.h"
#include "shell/constant_pool.h"
#include "values/numbers.h"

namespace mirvane::reference {
namespace {

// An uppercase hexadecimal digit for a value 0 to 15.
char HexDigit(std::int32_t value) {
  return static_cast<char>(value >= 10 ? BitOr(value - 9, 0x40) : BitOr(value, 0x30));
}

class Output {
 public:
  explicit Output(std::int64_t room) : scratch_(BlankText(room)) {}

  void WriteText(const char* text) {
    WriteToMemory(text, scratch_.Get() + position_);
    position_ += TextLength(text);
  }

  void WriteEscape(const CountedBytes* unit) {
    WriteToMemory(EscapeMarkBytes(), scratch_.Get() + position_);
    position_ += 2;
    WriteText(BytesToHex(unit));
  }

  OwnedText Finish() {
    WriteToMemory(EmptyText(), scratch_.Get() + position_);
    return CopyText(scratch_);
  }

 private:
  const OwnedText scratch_;
  std::int64_t position_ = 0;
};

}  // namespace

OwnedText EncodeEscapes(const void* data, std::int32_t length) {
  const OwnedBytes units = [&] {
    const OwnedBytes copy = BytesFromMemory(data, length);
    return Utf16LeToBe(copy);
  }();
  const std::int64_t unitBytes = BytesLength(units);
  if (unitBytes == 0) return OwnedText(EmptyText());

  const std::int64_t n = IntegerDivide(unitBytes, 2);
  const auto unitAt = [&](std::int64_t i) {
    return BytesFromMemory(BytesData(units.Get()) + 2 * (i - 1), 2);
  };
  Output output(3 * unitBytes);
  for (std::int64_t i = 1; i <= n; ++i) {
    const OwnedBytes unit = unitAt(i);
    const std::int32_t u = CodeUnitValue(unit);
    if (IsSurrogate(u)) {
      // A surrogate and whatever unit follows it are escaped as a pair, untested.
      output.WriteEscape(unit);
      if (++i > n) break;
      output.WriteEscape(unitAt(i));
    } else if (u != 0) {
      const OwnedText character = Utf16BeToText(unit);
      if (TextLength(character) == 0) {
        output.WriteEscape(unit);
      } else {
        output.WriteText(character);
      }
    } else {
      break;  // a zero unit ends the text
    }
  }
  return output.Finish();
}

OwnedBytes Utf16LeToBe(const CountedBytes* bytes) {
  const std::int32_t length = BytesLength(bytes);
  if (length == 0) return OwnedBytes(EmptyBytes());
  const std::int64_t pairs = IntegerDivide(length, 2);
  OwnedBytes swapped = BlankBytes(2 * pairs);
  for (std::int64_t k = 0; k < pairs; ++k) {
    const OwnedBytes pair = BytesFromMemory(BytesData(bytes) + 2 * k, 2);
    ReverseBytes(pair);
    WriteToMemory(pair, BytesData(swapped.Get()) + 2 * k);
  }
  return swapped;
}

OwnedText BytesToHex(const CountedBytes* bytes) {
  const std::int32_t n = BytesLength(bytes);
  if (n == 0) return OwnedText(EmptyText());
  OwnedBytes digits = BlankBytes(2 * std::int64_t{n});
  for (std::int32_t k = 1; k <= n; ++k) {
    // b >= 0xA0 exactly when its high digit is a letter, so one digit rule serves both.
    const std::int32_t b = BytesData(bytes)[k - 1];
    BytesItem(digits, 2 * k - 1) = static_cast<std::uint8_t>(HexDigit(ShiftRight(b, 4)));
    BytesItem(digits, 2 * k) = static_cast<std::uint8_t>(HexDigit(BitAnd(b, 0x0F)));
  }
  return BytesToText(digits);
}

}  // namespace mirvane::reference
