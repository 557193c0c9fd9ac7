// mirvane: converts files and pipes between UTF-8 and escaped GB2312 with the Mirvane C++
// core, one conversion per input, as the exported functions convert. Inputs are read, and
// outputs written, in blocks of a fixed size, so that any size converts in the same memory.
#include <mirvane/codec.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversions.h"
#include "files.h"
#include "parallel.h"

namespace mirvane::tool {
namespace {

// Printed to standard output for --help and to standard error after some misuses of the arguments.
// The 256 here repeats kMaxThreads and the default MODE repeats Options, so a change to either
// must be made in both places.
constexpr const char* kUsage =
    "usage: mirvane decode [--errors MODE] [-j N] [-o FILE] [--] [FILE...]\n"
    "       mirvane encode [--from utf-8|utf-16le] [--errors MODE] [-j N] [-o FILE] [--]\n"
    "                      [FILE...]\n"
    "       mirvane --help | --version\n"
    "\n"
    "decode  escaped GB2312 in, UTF-8 out: every \\uXXXX escape becomes its character.\n"
    "encode  UTF-8 (or UTF-16LE) in, GB2312 out, with \\uXXXX for every code unit GB2312\n"
    "        lacks. Each FILE is one input; standard input when none is named or for -.\n"
    "        After --, every argument is a FILE, even one that begins with -.\n"
    "\n"
    "Inputs of any size convert block by block, in the same memory. A fault is input the\n"
    "format cannot carry: a byte that is not GB2312 where it stands, invalid UTF-8 (each\n"
    "maximal subpart one fault), a zero byte or unit, an odd UTF-16LE byte count.\n"
    "--errors strict   (the default) a fault stops the tool with status 1 and a message\n"
    "        naming the input and the byte offset; on standard output, part of what comes\n"
    "        before that byte may already have been written.\n"
    "--errors replace  each fault becomes U+FFFD (escaped, in encode); --errors ignore\n"
    "        leaves it out. Either way each input with faults gets a line on standard error,\n"
    "        \"FILE: N faults replaced, the first at byte X\" (or \"left out\"), and the\n"
    "        status stays 0.\n"
    "An input that is the output itself, as in mirvane decode f >> f, is refused.\n"
    "-o FILE writes FILE, replacing it only once every input has converted: after a refusal,\n"
    "        an error, an interrupt (Ctrl+C) or another signal that ends the tool, it stays\n"
    "        as it was. On Linux FILE keeps its permissions, and its owner and group where\n"
    "        the tool may set them. Through a link, the file the link leads to is replaced.\n"
    "        A FILE that exists and is not a regular file (a device, a FIFO) is written\n"
    "        directly. -o - is standard output.\n"
    "-j N    converts on N threads, 1 to 256; by default one a processor core. An input\n"
    "        longer than a mebibyte is cut into pieces where no character or escape spans\n"
    "        the cut, which convert side by side; the output, any refusal and the faults'\n"
    "        report are those of -j 1. A named file that becomes shorter while it is read\n"
    "        is an error.\n";

// The defaults are those of a bare decode. An unset output means standard output, and empty inputs
// make Run read standard input.
struct Options {
  Direction direction = Direction::kDecode;
  Errors errors = Errors::kStrict;
  unsigned threads = DefaultThreads();
  std::optional<std::string> output;
  std::vector<std::string> inputs;
};

class Tool {
 public:
  // The converter is built from options_, not from the parameter, which has been moved from by
  // then. That works because options_ is declared before converter_, and members are initialized
  // in the order of their declaration.
  explicit Tool(Options options)
      : options_(std::move(options)),
        converter_({options_.direction, options_.errors}, options_.threads) {}
  int Run();

 private:
  bool Convert(const std::string& input);
  bool WriteOutput(std::string_view bytes);
  int Fail();
  // An -o - leaves the option unset, so it is reported under the same name as no -o at all.
  std::string OutputName() const { return options_.output.value_or("standard output"); }
  // Reports why `name` cannot be used; gives false, the outcome for that name.
  static bool Complain(const std::string& name, const std::string& what) {
    std::cerr << "mirvane: " << name << ": " << what << "\n";
    return false;
  }

  Options options_;
  InputConverter converter_;
  Output output_;
  std::vector<std::string> faultReports_;  // a line for each input with faults gone past
};

// Why the tables that `direction` reads cannot be filled, if they cannot: iconv refused the
// conversion they are asked from. Asked before any input converts, so that the refusal ends
// the tool as an error naming its cause, where a conversion would end it as a fatal condition.
std::optional<std::string> TablesUnavailableFor(Direction direction) {
  const std::optional<TablesUnavailable> unavailable =
      direction == Direction::kDecode ? ReadyToDecode() : ReadyToEncode();
  if (!unavailable) return std::nullopt;
  return std::string(unavailable->message);
}

// What became of the faults of the input `name`, in a line of the tool's report.
std::string FaultReport(const std::string& name, Errors errors, const FaultTally& faults) {
  // For example: notes.txt: 3 faults replaced, the first at byte 17.
  return name + ": " + std::to_string(faults.count) + " faults " +
         (errors == Errors::kReplace ? "replaced" : "left out") + ", the first at byte " +
         std::to_string(faults.firstAt);
}

std::string DisplayName(const std::string& input) {
  return input == "-" ? "standard input" : input;
}

bool Tool::WriteOutput(std::string_view bytes) {
  const std::string failure = output_.Write(bytes);
  return failure.empty() || Complain(OutputName(), "cannot write: " + failure);
}

// Converts one input, from its first block to its end, writing its output in order.
bool Tool::Convert(const std::string& input) {
  const std::string name = DisplayName(input);
  Input file;
  if (const std::string failure = file.Open(input); !failure.empty()) {
    return Complain(name, "cannot read: " + failure);
  }
  // Both readers refer to the local file, which holds because the converter finishes or drops all
  // its pieces before its Convert returns.
  const ReadInput read = [&file](char* buffer, std::size_t capacity, std::size_t& size) {
    return file.Read(buffer, capacity, size);
  };
  std::optional<InputAt> readAt;
  // Only an input whose size is known can be read at any offset by several threads. For others
  // readAt stays empty and the converter gets a null pointer, so it reads them in order through
  // read alone.
  if (const std::optional<std::uint64_t> size = file.FileSize()) {
    readAt =
        InputAt{[&file](char* buffer, std::size_t capacity, std::uint64_t offset,
                        std::size_t& got) { return file.ReadAt(buffer, capacity, offset, got); },
                *size};
  }
  const Outcome outcome = converter_.Convert(
      read, [this](std::string_view bytes) { return WriteOutput(bytes); },
      readAt ? &*readAt : nullptr);
  // At most one message is printed here, a refusal before a read failure. A failed write passes
  // both tests and gives false at the end without a message, as WriteOutput has already printed
  // it.
  if (const std::optional<Fault>& fault = outcome.refusal) {
    return Complain(name, "byte " + std::to_string(fault->offset) + ": " + fault->what);
  }
  if (!outcome.readFailure.empty()) return Complain(name, "cannot read: " + outcome.readFailure);
  // The line is kept rather than printed, since a later input may still fail and the output with
  // it.
  if (outcome.written && outcome.faults.count != 0) {
    faultReports_.push_back(FaultReport(name, options_.errors, outcome.faults));
  }
  return outcome.written;
}

// Drops the output after a failure already reported. What was written in place cannot be taken
// back, so a second message says that the output is incomplete.
int Tool::Fail() {
  output_.Discard();
  if (output_.WroteInPlace()) {
    Complain(OutputName(), "incomplete: it holds part of the output before the failure");
  }
  return 1;
}

int Tool::Run() {
  if (options_.inputs.empty()) options_.inputs.push_back("-");
  const std::string opened =
      options_.output ? output_.OpenFile(*options_.output) : output_.OpenStandardOutput();
  // The comma drops the false that Complain gives and returns status 1.
  if (!opened.empty()) return Complain(OutputName(), "cannot write: " + opened), 1;
  // Every input is compared with the output before the first converts, so that a refusal of the
  // third does not come after two have been written.
  for (const std::string& input : options_.inputs) {
    // Converting it would read its own output, growing it as long as there is room.
    if (output_.SameFileAs(input)) {
      return Complain(DisplayName(input), "input file is output file"), 1;
    }
  }
  if (const std::optional<std::string> unavailable = TablesUnavailableFor(options_.direction)) {
    std::cerr << "mirvane: " << *unavailable << "\n";
    return 1;
  }
  // The first input that fails ends the run: those after it are not converted, and the fault lines
  // kept from those before it are not printed.
  for (const std::string& input : options_.inputs) {
    if (!Convert(input)) return Fail();
  }
  // Commit comes after the last input and before the fault lines, so these are printed only for a
  // run whose output was committed.
  const std::string committed = output_.Commit();
  if (!committed.empty()) return Complain(OutputName(), "cannot write: " + committed), 1;
  for (const std::string& report : faultReports_) std::cerr << "mirvane: " << report << "\n";
  return 0;
}

std::optional<Errors> ErrorsNamed(std::string_view name) {
  if (name == "strict") return Errors::kStrict;
  if (name == "replace") return Errors::kReplace;
  if (name == "ignore") return Errors::kIgnore;
  return std::nullopt;
}

// The options, or nothing after a usage message.
std::optional<Options> ParseArguments(int argc, char** argv, int& status) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Stands for each return after a misuse; --help and --version set it to 0. When options are
  // returned it is still 2, which Main does not read.
  status = 2;
  if (args.empty()) {
    std::cerr << kUsage;
    return std::nullopt;
  }
  // Recognized only as the first argument: decode --help is refused as an unknown option.
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    status = 0;
    return std::nullopt;
  }
  if (args[0] == "--version") {
    std::cout << "mirvane " MIRVANE_VERSION "\n";
    status = 0;
    return std::nullopt;
  }
  Options options;
  if (args[0] == "encode") {
    options.direction = Direction::kEncodeUtf8;
  } else if (args[0] != "decode") {
    std::cerr << "mirvane: unknown command '" << args[0] << "'\n" << kUsage;
    return std::nullopt;
  }
  // Kept apart from options.output, which -o - leaves unset: without this flag, -o - -o f would
  // not be noticed as a second -o.
  bool outputGiven = false;
  bool optionsEnded = false;  // after --, every argument is an input
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option at the very end has no value, so it matches none of the branches that need one and
    // reaches the message about an incomplete option.
    const bool hasValue = i + 1 < args.size();
    if (optionsEnded) {
      options.inputs.push_back(args[i]);
    } else if (args[i] == "--") {
      optionsEnded = true;
    } else if (args[i] == "-o" && hasValue) {
      // The next argument is the value whatever it looks like, so -o -j names a file called -j.
      const std::string& name = args[++i];
      if (outputGiven || name.empty()) {
        std::cerr << "mirvane: " << (outputGiven ? "-o is given twice" : "-o needs a file name")
                  << "\n"
                  << kUsage;
        return std::nullopt;
      }
      outputGiven = true;
      if (name != "-") options.output = name;  // -, as for an input, is standard output
    } else if (args[i] == "-j" && hasValue) {
      // ThreadCount gives nothing for 0, 257, a sign or an empty text alike. When -j is repeated,
      // the last one counts.
      const std::optional<unsigned> threads = ThreadCount(args[++i]);
      if (!threads) {
        std::cerr << "mirvane: -j takes a number from 1 to " << kMaxThreads << ", not '" << args[i]
                  << "'\n";
        return std::nullopt;
      }
      options.threads = *threads;
    } else if (args[i] == "--errors" && hasValue) {
      const std::optional<Errors> errors = ErrorsNamed(args[++i]);
      if (!errors) {
        std::cerr << "mirvane: --errors takes strict, replace or ignore, not '" << args[i] << "'\n";
        return std::nullopt;
      }
      options.errors = *errors;
    } else if (args[i] == "--from" && hasValue && options.direction != Direction::kDecode) {
      // Reached only when encoding, since the branch tests the direction: decode --from utf-8 ends
      // as an unknown option. Either value leaves an encoding direction, so a second --from is
      // accepted and replaces the first.
      const std::string& from = args[++i];
      if (from != "utf-8" && from != "utf-16le") {
        std::cerr << "mirvane: --from takes utf-8 or utf-16le, not '" << from << "'\n";
        return std::nullopt;
      }
      options.direction = from == "utf-16le" ? Direction::kEncodeUtf16Le : Direction::kEncodeUtf8;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // A lone - is one character long, so it is not refused here but becomes an input, as does an
      // empty argument.
      std::cerr << "mirvane: unknown or incomplete option '" << args[i] << "'\n" << kUsage;
      return std::nullopt;
    } else {
      options.inputs.push_back(args[i]);
    }
  }
  return options;
}

}  // namespace

int Main(int argc, char** argv) {
  int status = 0;
  std::optional<Options> options = ParseArguments(argc, argv, status);
  // No options means that the message or the help is already printed and status is final.
  if (!options) return status;
  return Tool(std::move(*options)).Run();
}

}  // namespace mirvane::tool
