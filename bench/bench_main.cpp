// Throughput of both functions beside the bare iconv work and memcpy, on the same bytes in one
// run, and the peak memory of one call on a large input.
//
//   mirvane_bench [--markdown=FILE] [--peak-memory] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <mirvane.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "baselines.h"
#include "corpus.h"

namespace mirvane::bench {
namespace {

constexpr std::uint64_t kSeed = 20261216;
const std::vector<std::size_t> kSizes = {64, 4 << 10, 1 << 20};

std::string SizeName(std::size_t size) {
  return size >= (1 << 20)   ? std::to_string(size >> 20) + " MiB"
         : size >= (1 << 10) ? std::to_string(size >> 10) + " KiB"
                             : std::to_string(size) + " B";
}

// The input of one function for one corpus and size, made once.
struct Input {
  std::string function;  // "decode" or "encode"
  Corpus corpus;
  std::size_t size;
  std::string bytes;
};

std::vector<Input> MakeInputs() {
  std::vector<Input> inputs;
  for (std::size_t size : kSizes) {
    for (Corpus corpus : AllCorpora()) {
      const std::string text = MakeCorpus(corpus, size, kSeed);
      if (corpus != Corpus::kEmoji) inputs.push_back({"decode", corpus, size, text});
      inputs.push_back({"encode", corpus, size, DecodedAsUtf16Le(text)});
    }
  }
  return inputs;
}

void Register(const Input& input) {
  const std::string name = input.function + "/" + std::string(CorpusName(input.corpus)) + "/" +
                           SizeName(input.size) + "/";
  const std::string* bytes = &input.bytes;
  // How many escapes the encoder writes for this input: the work that costs most per unit.
  double escapes = 0;
  if (input.function == "encode") {
    const std::string text = Utf16ToUsc2(bytes->data(), static_cast<std::int32_t>(bytes->size()));
    for (std::size_t at = text.find("\\u"); at != std::string::npos;
         at = text.find("\\u", at + 1)) {
      ++escapes;
    }
  }
  const auto measure = [bytes, escapes](benchmark::State& state, auto work) {
    for (auto _ : state) benchmark::DoNotOptimize(work(*bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
    state.counters["escapes"] = escapes;
  };
  const auto copy = [](const std::string& b) {
    std::string out(b.size(), '\0');
    std::memcpy(out.data(), b.data(), b.size());
    return out;
  };
  if (input.function == "decode") {
    benchmark::RegisterBenchmark((name + "mirvane").c_str(), measure,
                                 [](const std::string& b) { return Usc2ToUtf8(b.c_str()); });
    benchmark::RegisterBenchmark((name + "iconv").c_str(), measure, DecodeWithIconv);
  } else {
    benchmark::RegisterBenchmark((name + "mirvane").c_str(), measure, [](const std::string& b) {
      return Utf16ToUsc2(b.data(), static_cast<std::int32_t>(b.size()));
    });
    benchmark::RegisterBenchmark((name + "iconv").c_str(), measure, EncodeWithIconv);
  }
  benchmark::RegisterBenchmark((name + "memcpy").c_str(), measure, copy);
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
    table
        << "| case | Mirvane MB/s | iconv MB/s | memcpy MB/s | Mirvane / iconv | Mirvane / memcpy "
           "| Mirvane ns per escape |\n"
        << "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const std::string& name : order_) {
      const auto& r = results_.at(name);
      const auto mbps = [&](const char* which) { return r.at(which).second / 1e6; };
      const auto ratio = [&](const char* which) {
        return r.at("mirvane").first / r.at(which).first;
      };
      const double escapes = escapes_.at(name);
      char perEscape[32] = "";
      if (escapes > 0) {
        std::snprintf(perEscape, sizeof perEscape, "%.0f", r.at("mirvane").first * 1e9 / escapes);
      }
      char line[256];
      std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.0f | %.2f | %.1f | %s |\n",
                    name.c_str(), mbps("mirvane"), mbps("iconv"), mbps("memcpy"), ratio("iconv"),
                    ratio("memcpy"), perEscape);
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

std::string PeakMemoryTable() {
  constexpr std::size_t kLarge = 64 << 20;
  const std::string text = MakeCorpus(Corpus::kZh, kLarge, kSeed);
  const std::string units = DecodedAsUtf16Le(text);
  std::ostringstream table;
  table << "| call on 64 MiB of `zh` | input bytes | peak memory / input size |\n|---|---:|---:|\n";
  for (const auto& [function, input] : {std::pair{"decode", &text}, std::pair{"encode", &units}}) {
    char line[160];
    std::snprintf(line, sizeof line, "| %s | %zu | %.2f |\n", function, input->size(),
                  PeakMemoryMultiple(function, *input));
    table << line;
  }
  return table.str();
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

  // Measured first, while the process has no freed memory that a call could reuse unseen.
  const std::string peakMemoryTable = peakMemory ? PeakMemoryTable() : "";

  // Freed blocks stay with the allocator for the next iteration, so that every case measures
  // its own work rather than the kernel's page faults, which would otherwise depend on the
  // cases run before it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  const std::vector<Input> inputs = MakeInputs();
  for (const Input& input : inputs) Register(input);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::string report = reporter.Table();
  if (peakMemory) report += "\n" + peakMemoryTable;
  std::cout << "\n" << report;
  if (!markdown.empty()) std::ofstream(markdown) << report;
  return 0;
}
