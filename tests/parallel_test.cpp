// One input converted on several threads, in pieces, against the same input converted block
// by block on one: the same bytes, and the same first refusal at the same offset.
#include "parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "tool_inputs.h"

namespace mirvane::testing {
namespace {

using tool::Direction;
using tool::InputConverter;
using tool::kPieceBytes;
using tool::Outcome;
using Errors = mirvane::Errors;

constexpr Direction kDirections[] = {Direction::kDecode, Direction::kEncodeUtf8,
                                     Direction::kEncodeUtf16Le};

// An input read in pieces of random sizes, as pipes give them, and the output written.
struct Run {
  Outcome outcome;
  std::string output;
};

// Reading fails once `failAt` bytes are read, and writing on the `failWrite`th write. Read as
// a file, at offsets (`atOffsets`), the input's size is taken to be `sizeTaken` more than it is,
// as if it grew or shrank after its size was taken, and its `failRead`th read fails.
struct Trouble {
  std::size_t failAt = std::string::npos;
  std::size_t failWrite = 0;
  std::size_t failRead = 0;
  bool atOffsets = false;
  std::ptrdiff_t sizeTaken = 0;
  bool slowWorkers = false;  // whether a write by a worker takes a while
};

Run ConvertOn(InputConverter& converter, std::string_view input, std::uint64_t seed,
              Trouble trouble = {}) {
  bench::Random random(seed);
  std::mutex randomness;  // and the count of reads
  std::size_t reads = 0;
  // What a read from `at` gives: at most `capacity` bytes, often fewer.
  const auto readAt = [&](char* buffer, std::size_t capacity, std::uint64_t at,
                          std::size_t& size) -> std::string {
    if (at >= trouble.failAt) return "input gone";
    const std::size_t end = std::min(trouble.failAt, input.size());
    const auto most = static_cast<std::size_t>(
        std::min<std::uint64_t>(capacity, end - std::min<std::uint64_t>(end, at)));
    const std::lock_guard lock(randomness);
    if (++reads == trouble.failRead) return "input gone";
    size = std::min(most, 1 + random.Below(random.Percent(50) ? 3000 : 400000));
    std::copy_n(input.data() + at, size, buffer);
    return {};
  };
  const tool::InputAt file{readAt, input.size() + trouble.sizeTaken};
  Run run;
  std::size_t at = 0;
  std::size_t writes = 0;
  run.outcome = converter.Convert(
      [&](char* buffer, std::size_t capacity, std::size_t& size) -> std::string {
        std::string failure = readAt(buffer, capacity, at, size);
        at += size;
        return failure;
      },
      [&, caller = std::this_thread::get_id()](std::string_view bytes) {
        if (trouble.slowWorkers && std::this_thread::get_id() != caller) {
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Whichever thread writes, nothing is written after a write failed.
        EXPECT_TRUE(trouble.failWrite == 0 || writes < trouble.failWrite);
        if (++writes == trouble.failWrite) return false;
        run.output += bytes;
        return true;
      },
      trouble.atOffsets ? &file : nullptr);
  return run;
}

// Pieces of 4 KiB: cuts at many places, and inputs of many pieces, in little time.
constexpr std::size_t kSmallPiece = 4096;

// A stream's pieces handed over and converted by the reading thread by turns, piece by piece.
constexpr tool::HandOverChoice::Turns kEveryPiece{1, 1, 1};

Run Convert(tool::Mode mode, unsigned threads, std::string_view input, Trouble trouble = {},
            std::size_t pieceBytes = kSmallPiece,
            tool::HandOverChoice::Turns turns = tool::kStreamTurns) {
  InputConverter converter(mode, threads, pieceBytes, turns);
  return ConvertOn(converter, input, threads, trouble);
}

// Whether `threaded` is what one thread gave: the same refusal or failure, the same bytes and
// faults gone past when there is none, and otherwise beginnings of the same bytes.
::testing::AssertionResult SameAs(const Run& threaded, const Run& alone) {
  const Outcome& a = threaded.outcome;
  const Outcome& b = alone.outcome;
  if (!SameRefusal(a.refusal, b.refusal) || a.readFailure != b.readFailure ||
      a.written != b.written) {
    return ::testing::AssertionFailure()
           << "refused at " << (a.refusal ? std::to_string(a.refusal->offset) : "none")
           << " instead of " << (b.refusal ? std::to_string(b.refusal->offset) : "none")
           << ", read failure '" << a.readFailure << "' instead of '" << b.readFailure << "'";
  }
  const std::size_t common = std::min(threaded.output.size(), alone.output.size());
  const bool whole = !a.refusal && a.readFailure.empty() && a.written;
  if (whole && a.faults != b.faults) {
    return ::testing::AssertionFailure()
           << a.faults.count << " faults from " << a.faults.firstAt << " instead of "
           << b.faults.count << " from " << b.faults.firstAt;
  }
  if (whole ? threaded.output != alone.output
            : threaded.output.compare(0, common, alone.output, 0, common) != 0) {
    return ::testing::AssertionFailure()
           << "other bytes: " << threaded.output.size() << " instead of " << alone.output.size();
  }
  return ::testing::AssertionSuccess();
}

void ExpectSameOnEveryCount(tool::Mode mode, const std::string& input, Trouble trouble = {},
                            std::size_t pieceBytes = kSmallPiece) {
  const Run alone = Convert(mode, 1, input, trouble);
  for (const unsigned threads : {2u, 3u, 8u}) {
    for (const bool atOffsets : {false, true}) {
      trouble.atOffsets = atOffsets;
      // Three threads take turns at every piece of a stream; the others as the tool does.
      const auto turns = threads == 3 && !atOffsets ? kEveryPiece : tool::kStreamTurns;
      EXPECT_TRUE(SameAs(Convert(mode, threads, input, trouble, pieceBytes, turns), alone))
          << "direction " << static_cast<int>(mode.direction) << " errors "
          << static_cast<int>(mode.errors) << ", " << threads << " threads, " << input.size()
          << " bytes" << (atOffsets ? ", read at offsets" : "");
    }
  }
}

TEST(InputConverter, GivesTheBytesOfOneThread) {
  bench::Random random(3);
  for (const Direction direction : kDirections) {
    for (int k = 0; k < 20; ++k) {
      // Some with long runs in which nothing can be cut, which the calling thread converts.
      ExpectSameOnEveryCount({direction}, ToolText(direction, random, 60000, k % 2 == 0 ? 2 : 40));
    }
    // In the tool's pieces.
    ExpectSameOnEveryCount({direction}, ToolText(direction, random, 3 * kPieceBytes), {},
                           kPieceBytes);
    // In pieces of an odd size, whose ends UTF-16LE units straddle.
    ExpectSameOnEveryCount({direction}, ToolText(direction, random, 60000), {}, kSmallPiece + 1);
  }
}

TEST(InputConverter, GivesTheBytesOfOneThreadAroundOnePiece) {
  bench::Random random(5);
  for (const Direction direction : kDirections) {
    const std::string text = ToolText(direction, random, kSmallPiece + 2);
    for (const std::size_t size : {kSmallPiece - 2, kSmallPiece, kSmallPiece + 2}) {
      ExpectSameOnEveryCount({direction}, text.substr(0, size));
    }
  }
}

// Faults early, late, in every piece, and two of them: the first wins, also over a failure
// to read or write after it.
TEST(InputConverter, GivesTheFirstRefusalOfOneThread) {
  bench::Random random(7);
  for (const Direction direction : kDirections) {
    for (int k = 0; k < 30; ++k) {
      std::string text = ToolText(direction, random, 50000, k % 3 == 0 ? 40 : 2);
      const std::size_t late = text.size() - random.Below(text.size() / (k % 2 == 0 ? 2 : 20));
      PutFault(direction, random, text, late);
      if (k % 4 < 2) PutFault(direction, random, text, random.Below(late));
      ExpectSameOnEveryCount({direction}, text);
      ExpectSameOnEveryCount({direction}, text, {.failAt = late + 1000});
    }
    std::string odd = ToolText(direction, random, 5 * kSmallPiece);
    ExpectSameOnEveryCount({direction}, odd + "a");
  }
}

// Past faults, many of them and of every kind: the bytes and the faults' count and first
// offset of one thread, the same as the whole input converted in one piece.
TEST(InputConverter, GoesPastFaultsAsOneThreadDoes) {
  bench::Random random(17);
  for (const Direction direction : kDirections) {
    for (const Errors errors : {Errors::kReplace, Errors::kIgnore}) {
      for (int k = 0; k < 10; ++k) {
        std::string text = ToolText(direction, random, 40000, k % 3 == 0 ? 40 : 2);
        for (int fault = 0; fault < 1 + k * 20; ++fault) {
          PutFault(direction, random, text, random.Below(text.size()));
        }
        if (k % 2 == 0) text += direction == Direction::kDecode ? "\xD6" : "\xE4";
        const Converted whole = ConvertWhole({direction, errors}, text);
        const auto alone = Convert({direction, errors}, 1, text);
        EXPECT_EQ(alone.output, whole.output);
        EXPECT_EQ(alone.outcome.faults, whole.faults);
        EXPECT_GE(whole.faults.count, 1u);
        ExpectSameOnEveryCount({direction, errors}, text);
      }
    }
  }
}

// A stream's pieces taking turns between the workers and the reading thread, whose writes
// would overtake those of the workers if it did not wait for them.
TEST(InputConverter, WritesInOrderTakingTurns) {
  bench::Random random(29);
  for (const Direction direction : kDirections) {
    const std::string text = ToolText(direction, random, 30 * kSmallPiece);
    const Trouble slow{.slowWorkers = true};
    for (const tool::HandOverChoice::Turns turns :
         {kEveryPiece, tool::HandOverChoice::Turns{2, 2, 3}}) {
      EXPECT_TRUE(SameAs(Convert({direction}, 3, text, slow, kSmallPiece, turns),
                         Convert({direction}, 1, text)));
    }
  }
}

TEST(InputConverter, StopsAtAFailureToReadOrWrite) {
  bench::Random random(11);
  for (const Direction direction : kDirections) {
    const std::string text = ToolText(direction, random, 10 * kSmallPiece);
    ExpectSameOnEveryCount({direction}, text, {.failAt = kSmallPiece + 7});
    ExpectSameOnEveryCount({direction}, text, {.failAt = 0});
    for (const std::size_t write : {1u, 3u}) {
      InputConverter converter({direction}, 3, kSmallPiece);
      EXPECT_FALSE(ConvertOn(converter, text, 1, {.failWrite = write}).outcome.written);
      // The next input converts in full.
      EXPECT_TRUE(SameAs(ConvertOn(converter, text, 2), Convert({direction}, 1, text)));
    }
  }
}

// A read of a piece failing on any thread, the calling one or a converting one: the
// conversion fails with its reason.
TEST(InputConverter, StopsAtAFailedReadOnAnyThread) {
  bench::Random random(23);
  for (const Direction direction : kDirections) {
    const std::string text = ToolText(direction, random, 20 * kSmallPiece);
    for (std::size_t read = 1; read < 40; read += 3) {
      const auto run = Convert({direction}, 3, text, {.failRead = read, .atOffsets = true});
      EXPECT_EQ(run.outcome.readFailure, "input gone") << "read " << read;
    }
  }
}

// A file read at offsets whose size changed after it was taken: one that grew converts on to
// its end, as one thread reading it in order does; one that shrank fails to read, since pieces
// read at different times need not fit together.
TEST(InputConverter, ReadsAFileThatChangedSize) {
  bench::Random random(19);
  for (const Direction direction : kDirections) {
    const std::string text = ToolText(direction, random, 10 * kSmallPiece);
    const auto alone = Convert({direction}, 1, text);
    for (const unsigned threads : {2u, 8u}) {
      const std::ptrdiff_t grown = -static_cast<std::ptrdiff_t>(3 * kSmallPiece + 1);
      EXPECT_TRUE(SameAs(
          Convert({direction}, threads, text, {.atOffsets = true, .sizeTaken = grown}), alone));
      for (const std::ptrdiff_t shrunk : {1, 5000}) {
        const auto run =
            Convert({direction}, threads, text, {.atOffsets = true, .sizeTaken = shrunk});
        EXPECT_EQ(run.outcome.readFailure, "it became shorter while it was read") << shrunk;
      }
    }
  }
}

TEST(InputConverter, ConvertsInputsOneAfterTheOther) {
  bench::Random random(13);
  for (const Direction direction : kDirections) {
    InputConverter converter({direction}, 2, kSmallPiece);
    for (const std::size_t size : {std::size_t{10}, 9 * kSmallPiece + 1, std::size_t{0}}) {
      const std::string text = ToolText(direction, random, size).substr(0, size);
      EXPECT_TRUE(SameAs(ConvertOn(converter, text, size), Convert({direction}, 1, text)));
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
