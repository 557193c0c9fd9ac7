// mirvane: converts files and pipes between UTF-8 and escaped GB2312 with the Mirvane C++
// core, one conversion per input, as the exported functions convert.
#include <mirvane/codec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "input_checks.h"

namespace mirvane::tool {
namespace {

constexpr const char* kUsage =
    "usage: mirvane decode [-o FILE] [FILE...]\n"
    "       mirvane encode [--from utf-8|utf-16le] [-o FILE] [FILE...]\n"
    "       mirvane --help | --version\n"
    "\n"
    "decode  escaped GB2312 in, UTF-8 out: every \\uXXXX escape becomes its character.\n"
    "encode  UTF-8 (or UTF-16LE) in, GB2312 out, with \\uXXXX for every code unit GB2312\n"
    "        lacks. Each FILE is one input; standard input when none is named or for -.\n"
    "-o FILE writes FILE, replacing it only once every input has converted.\n";

enum class Direction { kDecode, kEncode };

struct Options {
  Direction direction = Direction::kDecode;
  bool fromUtf16Le = false;
  std::optional<std::string> output;
  std::vector<std::string> inputs;
};

class Tool {
 public:
  explicit Tool(Options options) : options_(std::move(options)) {}
  int Run();

 private:
  std::optional<std::string> Read(const std::string& name);
  bool Convert(const std::string& name, const std::string& bytes, std::string& out);
  bool Decode(const std::string& name, const std::string& bytes, std::string& out);
  bool Encode(const std::string& name, const std::string& bytes, std::string& out);
  bool Write(const std::string& converted);
  // Reports why an input cannot be converted; gives false, the outcome of that input.
  bool Complain(const std::string& name, const Fault& fault) {
    std::cerr << "mirvane: " << name << ": byte " << fault.offset << ": " << fault.what << "\n";
    return false;
  }
  bool TooLarge(const std::string& name) {
    std::cerr << "mirvane: " << name << ": too large for one conversion\n";
    return false;
  }

  Options options_;
  Codec codec_;
};

std::string DisplayName(const std::string& input) {
  return input == "-" ? "standard input" : input;
}

std::optional<std::string> Tool::Read(const std::string& name) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (name != "-") {
    file.open(name, std::ios::binary);
    if (!file) {
      std::cerr << "mirvane: " << name << ": cannot read: " << std::strerror(errno) << "\n";
      return std::nullopt;
    }
    in = &file;
  }
  std::ostringstream bytes;
  bytes << in->rdbuf();
  if (in->bad()) {
    std::cerr << "mirvane: " << DisplayName(name) << ": cannot read\n";
    return std::nullopt;
  }
  return std::move(bytes).str();
}

bool Tool::Decode(const std::string& name, const std::string& bytes, std::string& out) {
  // The exported function reads a zero-terminated text, which cannot carry a zero byte.
  if (const auto fault = FindZeroByte(bytes)) return Complain(name, *fault);
  const Decoded decoded = codec_.Decode(bytes);
  if (!decoded) return Complain(name, NotGb2312At(bytes, *decoded.invalidAt));
  out += decoded.utf8.View();
  return true;
}

bool Tool::Encode(const std::string& name, const std::string& bytes, std::string& out) {
  std::u16string units;
  if (options_.fromUtf16Le) {
    if (const auto fault = FindUtf16LeFault(bytes)) return Complain(name, *fault);
    units.resize(bytes.size() / 2);
    std::memcpy(units.data(), bytes.data(), bytes.size());
  } else {
    if (const auto fault = FindZeroByte(bytes)) return Complain(name, *fault);
    Utf16Result converted = Utf8ToUtf16(bytes);
    if (converted.fault) return Complain(name, *converted.fault);
    units = std::move(converted.units);
  }
  if (units.size() > Codec::kMaxEncodeUnits) return TooLarge(name);
  out += codec_.Encode(units).View();
  return true;
}

bool Tool::Convert(const std::string& name, const std::string& bytes, std::string& out) {
  if (options_.direction == Direction::kDecode && bytes.size() > Codec::kMaxDecodeBytes) {
    return TooLarge(name);
  }
  return options_.direction == Direction::kDecode ? Decode(name, bytes, out)
                                                  : Encode(name, bytes, out);
}

// The permissions the output file keeps, or gets as a new file.
mode_t ModeFor(const std::string& target) {
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes standard output, or the output file through a temporary file beside it that
// replaces the file only once it is complete.
bool Tool::Write(const std::string& converted) {
  if (!options_.output) {
    std::cout.write(converted.data(), static_cast<std::streamsize>(converted.size()));
    std::cout.flush();
    if (std::cout) return true;
    std::cerr << "mirvane: standard output: cannot write\n";
    return false;
  }
  const std::string& target = *options_.output;
  std::string temporary = target + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  bool written = descriptor >= 0 && fchmod(descriptor, ModeFor(target)) == 0;
  for (std::size_t done = 0; written && done < converted.size();) {
    const ssize_t n = write(descriptor, converted.data() + done, converted.size() - done);
    written = n > 0;
    done += written ? static_cast<std::size_t>(n) : 0;
  }
  written = descriptor >= 0 && close(descriptor) == 0 && written;
  written = written && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) {
    std::cerr << "mirvane: " << target << ": cannot write: " << std::strerror(errno) << "\n";
    if (descriptor >= 0) std::remove(temporary.c_str());
  }
  return written;
}

int Tool::Run() {
  if (options_.inputs.empty()) options_.inputs.push_back("-");
  std::string converted;
  bool ok = true;
  for (const std::string& input : options_.inputs) {
    const std::optional<std::string> bytes = Read(input);
    ok = bytes && Convert(DisplayName(input), *bytes, converted) && ok;
  }
  return ok && Write(converted) ? 0 : 1;
}

// The options, or nothing after a usage message.
std::optional<Options> ParseArguments(int argc, char** argv, int& status) {
  std::vector<std::string> args(argv + 1, argv + argc);
  status = 2;
  if (args.empty()) {
    std::cerr << kUsage;
    return std::nullopt;
  }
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
    options.direction = Direction::kEncode;
  } else if (args[0] != "decode") {
    std::cerr << "mirvane: unknown command '" << args[0] << "'\n" << kUsage;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "-o" && hasValue) {
      options.output = args[++i];
    } else if (args[i] == "--from" && hasValue && options.direction == Direction::kEncode) {
      const std::string& from = args[++i];
      if (from != "utf-8" && from != "utf-16le") {
        std::cerr << "mirvane: --from takes utf-8 or utf-16le, not '" << from << "'\n";
        return std::nullopt;
      }
      options.fromUtf16Le = from == "utf-16le";
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::cerr << "mirvane: unknown or incomplete option '" << args[i] << "'\n" << kUsage;
      return std::nullopt;
    } else {
      options.inputs.push_back(args[i]);
    }
  }
  return options;
}

}  // namespace
}  // namespace mirvane::tool

int main(int argc, char** argv) {
  int status = 0;
  std::optional<mirvane::tool::Options> options = mirvane::tool::ParseArguments(argc, argv, status);
  if (!options) return status;
  return mirvane::tool::Tool(std::move(*options)).Run();
}
