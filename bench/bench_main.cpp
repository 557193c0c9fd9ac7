// Throughput of both functions beside the bare iconv work and beside writing a block of the
// result's size, on the same bytes in one run, and the peak memory of one call on each large
// input. Every figure is of whole calls with the default allocator, as hosts make them.
//
//   mirvane_bench [--markdown=FILE] [--peak-memory] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <mirvane.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "baselines.h"
#include "corpus.h"

namespace mirvane::bench {
namespace {

constexpr std::uint64_t kSeed = 20261216;
const std::vector<std::size_t> kSizes = {64, 4 << 10, 1 << 20, 64 << 20};
constexpr std::size_t kReferenceSize = 4 << 10;  // what throughput at other sizes is compared with

std::string SizeName(std::size_t size) {
  return size >= (1 << 20)   ? std::to_string(size >> 20) + " MiB"
         : size >= (1 << 10) ? std::to_string(size >> 10) + " KiB"
                             : std::to_string(size) + " B";
}

// The inputs of one function for one corpus and size, made once: distinct texts that the
// calls go through in turn, a mebibyte of them in all at the small sizes, so that no call meets
// the input the one before it met and the branch predictor cannot learn it, as it cannot in a
// host's calls.
struct Input {
  std::string function;  // "decode" or "encode"
  Corpus corpus;
  std::size_t size;
  std::vector<std::string> texts;
};

std::vector<Input> MakeInputs() {
  std::vector<Input> inputs;
  for (std::size_t size : kSizes) {
    for (Corpus corpus : AllCorpora()) {
      const std::size_t count = std::max<std::size_t>(1, (1 << 20) / size);
      Input decode{"decode", corpus, size, MakeCorpusTexts(corpus, size, count, kSeed)};
      Input encode{"encode", corpus, size, {}};
      for (const std::string& text : decode.texts) encode.texts.push_back(DecodedAsUtf16Le(text));
      if (corpus != Corpus::kEmoji) inputs.push_back(std::move(decode));
      inputs.push_back(std::move(encode));
    }
  }
  return inputs;
}

const char* Call(const std::string& function, const std::string& bytes) {
  return function == "decode" ? Usc2ToUtf8(bytes.c_str())
                              : Utf16ToUsc2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The bytes a call of the library gives for `bytes`: its result's size.
std::size_t ResultSize(const std::string& function, const std::string& bytes) {
  const char* result = Call(function, bytes);
  if (function == "encode") return std::strlen(result) + 1;
  std::int32_t length;
  std::memcpy(&length, result - 4, sizeof length);
  return static_cast<std::size_t>(length);
}

// How many escapes the encoder writes for a call, on average: the work that costs most per
// unit.
double Escapes(const Input& input) {
  if (input.function != "encode") return 0;
  double escapes = 0;
  for (const std::string& bytes : input.texts) {
    const std::string text = Call(input.function, bytes);
    for (std::size_t at = text.find("\\u"); at != std::string::npos;
         at = text.find("\\u", at + 1)) {
      ++escapes;
    }
  }
  return escapes / static_cast<double>(input.texts.size());
}

void Register(const Input& input) {
  const std::string name = input.function + "/" + std::string(CorpusName(input.corpus)) + "/" +
                           SizeName(input.size) + "/";
  const Input* in = &input;
  const double escapes = Escapes(input);
  // Each call takes the next text and its result's size.
  const auto measure = [in, escapes](benchmark::State& state, auto work) {
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(work(next));
      bytes += static_cast<std::int64_t>(in->texts[next].size());
      next = next + 1 == in->texts.size() ? 0 : next + 1;
    }
    state.SetBytesProcessed(bytes);
    state.counters["escapes"] = escapes;
  };
  const auto call = [in](std::size_t k) { return Call(in->function, in->texts[k]); };
  const auto iconv = [in](std::size_t k) {
    return (in->function == "decode" ? DecodeWithIconv(in->texts[k])
                                     : EncodeWithIconv(in->texts[k]))
        .size;
  };
  // What any design pays at least to hand the result over: a new block of its size from the
  // allocator, every byte written. Large blocks come fresh from the system, page by page.
  auto resultSizes = std::make_shared<std::vector<std::size_t>>();
  for (const std::string& bytes : input.texts) {
    resultSizes->push_back(ResultSize(input.function, bytes));
  }
  const auto writeResultBlock = [resultSizes](std::size_t k) {
    const std::size_t size = (*resultSizes)[k];
    const std::unique_ptr<char[]> block(new char[size]);
    std::memset(block.get(), 1, size);
    benchmark::ClobberMemory();
    return block.get()[size / 2];
  };
  benchmark::RegisterBenchmark((name + "mirvane").c_str(), measure, call);
  benchmark::RegisterBenchmark((name + "iconv").c_str(), measure, iconv);
  benchmark::RegisterBenchmark((name + "memset").c_str(), measure, writeResultBlock);
}

// Collects every run and, at the end, prints each case's throughput and Mirvane's time as a
// multiple of each baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median of each case stands for it.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      if (!aggregate && run.repetitions > 1) continue;
      const std::string name = run.run_name.str();
      const std::size_t cut = name.rfind('/');
      const double seconds = run.GetAdjustedRealTime() / 1e9;  // nanoseconds per iteration
      const double bytesPerSecond = run.counters.at("bytes_per_second");
      results_[name.substr(0, cut)][name.substr(cut + 1)] = {seconds, bytesPerSecond};
      escapes_[name.substr(0, cut)] = run.counters.at("escapes");
      if (order_.empty() || order_.back() != name.substr(0, cut))
        order_.push_back(name.substr(0, cut));
    }
  }

  std::string Table() const {
    std::ostringstream table;
    table << "| case | Mirvane MB/s | iconv MB/s | result-block memset MB/s | Mirvane / iconv "
             "| Mirvane / memset | Mirvane MB/s over 4 KiB's | Mirvane ns per escape |\n"
          << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const std::string& name : order_) {
      const auto& r = results_.at(name);
      // A filter may have left out a case's baselines: the table holds whole cases only.
      if (r.count("mirvane") == 0 || r.count("iconv") == 0 || r.count("memset") == 0) continue;
      const auto mbps = [&](const char* which) { return r.at(which).second / 1e6; };
      const auto ratio = [&](const char* which) {
        return r.at("mirvane").first / r.at(which).first;
      };
      // The same function and corpus at the reference size.
      const std::string function = name.substr(0, name.find('/'));
      const std::string corpus =
          name.substr(function.size() + 1, name.rfind('/') - function.size() - 1);
      const std::string reference = function + "/" + corpus + "/" + SizeName(kReferenceSize);
      char scaling[32] = "";
      if (results_.count(reference) != 0) {
        std::snprintf(scaling, sizeof scaling, "%.2f",
                      mbps("mirvane") / (results_.at(reference).at("mirvane").second / 1e6));
      }
      const double escapes = escapes_.at(name);
      char perEscape[32] = "";
      if (escapes > 0) {
        std::snprintf(perEscape, sizeof perEscape, "%.0f", r.at("mirvane").first * 1e9 / escapes);
      }
      char line[256];
      std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.0f | %.2f | %.2f | %s | %s |\n",
                    name.c_str(), mbps("mirvane"), mbps("iconv"), mbps("memset"), ratio("iconv"),
                    ratio("memset"), scaling, perEscape);
      table << line;
    }
    return table.str();
  }

 private:
  std::map<std::string, std::map<std::string, std::pair<double, double>>> results_;
  std::map<std::string, double> escapes_;
  std::vector<std::string> order_;
};

// The peak resident memory of one call in a fresh child, as a multiple of the input's size.
double PeakMemoryMultiple(const std::string& function, const std::string& input) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const auto residentKiB = [](const char* field) {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
      }
      return 0L;
    };
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = residentKiB("VmRSS:");
    if (function == "decode") {
      Usc2ToUtf8(input.c_str());
    } else {
      Utf16ToUsc2(input.data(), static_cast<std::int32_t>(input.size()));
    }
    const double multiple = static_cast<double>(residentKiB("VmHWM:") - before) * 1024.0 /
                            static_cast<double>(input.size());
    write(pipeFds[1], &multiple, sizeof multiple);
    _exit(0);
  }
  double multiple = -1;
  close(pipeFds[1]);
  read(pipeFds[0], &multiple, sizeof multiple);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return multiple;
}

// One call on each large input, in a fresh child process.
std::string PeakMemoryTable(const std::vector<Input>& inputs) {
  std::ostringstream table;
  table << "| call on 64 MiB | input bytes | result bytes | peak memory / input size "
           "| peak memory / result size |\n|---|---:|---:|---:|---:|\n";
  for (const Input& input : inputs) {
    if (input.size != (64 << 20)) continue;
    const std::string& bytes = input.texts.front();
    const double multiple = PeakMemoryMultiple(input.function, bytes);
    const std::size_t result = ResultSize(input.function, bytes);
    char line[200];
    std::snprintf(line, sizeof line, "| %s/%s | %zu | %zu | %.2f | %.2f |\n",
                  input.function.c_str(), std::string(CorpusName(input.corpus)).c_str(),
                  bytes.size(), result, multiple,
                  multiple * static_cast<double>(bytes.size()) / static_cast<double>(result));
    table << line;
  }
  return table.str();
}

// The file of the shared library whose functions are measured.
std::string LoadedLibrary() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&Usc2ToUtf8), &info) != 0 && info.dli_fname != nullptr
             ? info.dli_fname
             : "?";
}

}  // namespace
}  // namespace mirvane::bench

int main(int argc, char** argv) {
  using namespace mirvane::bench;
  std::string markdown;
  bool peakMemory = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--markdown=", 0) == 0) {
      markdown = arg.substr(11);
    } else if (arg == "--peak-memory") {
      peakMemory = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  const std::vector<Input> inputs = MakeInputs();
  // Measured first, while the process has no freed memory that a call could reuse unseen.
  const std::string peakMemoryTable = peakMemory ? PeakMemoryTable(inputs) : "";
  for (const Input& input : inputs) Register(input);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::string report = "Library measured: `" + LoadedLibrary() + "`\n\n" + reporter.Table();
  if (peakMemory) report += "\n" + peakMemoryTable;
  std::cout << "\n" << report;
  if (!markdown.empty()) std::ofstream(markdown) << report;
  return 0;
}
