// The world misbehaving at a process's first conversions: iconv that cannot open the
// conversions the tables are filled from, for want of a file descriptor or of memory, and a fork
// while another thread is filling them. Each case runs in a process of its own, started afresh, so
// that nothing has filled the tables before it. The C library's iconv only: it is the one that
// needs descriptors, and the one whose calls a test can stand between.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <mirvane.h>
#include <mirvane/codec.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// "中文 café" to decode, and "ab中€" to encode.
constexpr char kGb2312[] = "\xD6\xD0\xCE\xC4 caf\\u00E9";
constexpr char kUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9";
constexpr char16_t kUnits[] = u"ab\u4E2D\u20AC";
constexpr char kEncoded[] = "ab\xD6\xD0\\u20AC";

// Holds every descriptor the process can still open, until it goes out of scope.
class AllDescriptorsTaken {
 public:
  AllDescriptorsTaken() {
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken_.push_back(fd);
  }
  AllDescriptorsTaken(const AllDescriptorsTaken&) = delete;
  AllDescriptorsTaken& operator=(const AllDescriptorsTaken&) = delete;
  ~AllDescriptorsTaken() {
    for (const int fd : taken_) close(fd);
  }

 private:
  std::vector<int> taken_;
};

// The C library reads its list of iconv modules once per process, at the first open: taken
// without a descriptor, it stays empty for the rest of the process, whatever the library does.
// A process that has used iconv before, as most servers have, reads it beforehand.
void LetTheCLibraryReadItsIconvModules() { iconv_close(iconv_open("UTF-16LE", "UTF-8")); }

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the process with 0 when `check` holds, so that a death test sees the verdict of a check
// made in a fresh process.
#define EXIT_WITH(check) std::_Exit((check) ? 0 : 1)

bool DecodesRight() { return mirvane::Codec().Decode(kGb2312).utf8.View() == kUtf8; }
bool EncodesRight() { return mirvane::Codec().Encode(kUnits).View() == kEncoded; }

// Runs check(ready, convertsRight) for each direction, each in a fresh process that must end
// with 0.
template <class Check>
void CheckEachDirection(Check check) {
  EXPECT_EXIT(check(mirvane::ReadyToDecode, DecodesRight), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(check(mirvane::ReadyToEncode, EncodesRight), ::testing::ExitedWithCode(0), "");
}

TEST_F(FaultsTest, TablesThatCannotBeFilledAreNamedAsSuchAndFilledOnceTheyCan) {
  const auto checkDirection = [](auto ready, auto convertsRight) {
    LetTheCLibraryReadItsIconvModules();
    std::optional<mirvane::TablesUnavailable> refused;
    {
      const AllDescriptorsTaken taken;
      refused = ready();
    }
    const bool named =
        refused && refused->errorNumber == EMFILE &&
        std::string(refused->message).find("Too many open files") != std::string::npos &&
        std::string(refused->message).find("cannot open iconv's conversion") == 0;
    if (!named) std::fprintf(stderr, "refusal: %s\n", refused ? refused->message : "none");
    EXIT_WITH(named && !ready() && convertsRight());
  };
  CheckEachDirection(checkDirection);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // they map memory of their own
// Address space as short as a tight ulimit -v leaves it: the C library cannot map iconv's
// modules, and says only EINVAL.
TEST_F(FaultsTest, TablesRefusedForWantOfAddressSpaceSaySoAndFillOnceThereIsRoom) {
  const auto checkDirection = [](auto ready, auto convertsRight) {
    LetTheCLibraryReadItsIconvModules();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool measured = statm != nullptr && std::fscanf(statm, "%ld", &pages) == 1;
    if (statm != nullptr) std::fclose(statm);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const bool limited = measured && setrlimit(RLIMIT_AS, &limit) == 0;
    const std::optional<mirvane::TablesUnavailable> refused = ready();
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_AS, &limit);
    const bool named =
        refused && refused->errorNumber == ENOMEM &&
        std::string(refused->message).find("Cannot allocate memory") != std::string::npos;
    if (!named) std::fprintf(stderr, "refusal: %s\n", refused ? refused->message : "none");
    EXIT_WITH(limited && named && !ready() && convertsRight());
  };
  CheckEachDirection(checkDirection);
}
#endif

// The exported functions cannot return an error, and must not return a wrong result: empty, or
// with every unit escaped.
TEST_F(FaultsTest, AnExportedFunctionWhoseTablesCannotBeFilledIsFatalWithTheCause) {
  const auto callWithoutDescriptors = [](auto call) {
    LetTheCLibraryReadItsIconvModules();
    const AllDescriptorsTaken taken;
    const char* result = call();
    std::fprintf(stderr, "returned \"%s\"\n", result);
    std::_Exit(0);
  };
  const char* const report =
      "fatal error.*Error number: 24.*cannot open iconv's conversion "
      "from GB2312 to UTF-8: Too many open files";
  EXPECT_EXIT(callWithoutDescriptors([] { return Usc2ToUtf8(kGb2312); }),
              ::testing::ExitedWithCode(255), report);
  EXPECT_EXIT(callWithoutDescriptors([] { return Utf16ToUsc2(kUnits, sizeof kUnits - 2); }),
              ::testing::ExitedWithCode(255), "from UTF-16BE to GB2312: Too many open files");
}

// Set while a fill is to be held in its first iconv call, in the process that set it.
std::atomic<pid_t> holdingProcess{0};
std::atomic<bool> fillHeld{false};
std::atomic<bool> fillReleased{false};

}  // namespace

// Every iconv call of the library's code passes here; the first of a fill in the holding
// process waits until the test lets it go.
extern "C" __attribute__((visibility("default"))) std::size_t iconv(iconv_t descriptor, char** in,
                                                                    std::size_t* inLeft, char** out,
                                                                    std::size_t* outLeft) {
  static const auto real =
      reinterpret_cast<std::size_t (*)(iconv_t, char**, std::size_t*, char**, std::size_t*)>(
          dlsym(RTLD_NEXT, "iconv"));
  if (holdingProcess.load() == getpid() && !fillHeld.exchange(true)) {
    while (!fillReleased.load()) std::this_thread::yield();
  }
  return real(descriptor, in, inLeft, out, outLeft);
}

namespace {

// Python's multiprocessing forks like this when another thread makes its first call. A fork
// waits for the fill to end; _Fork, which runs no fork handlers, does not, and its child takes
// the fill over. The fill is let go a while after the fork begins.
TEST_F(FaultsTest, AChildForkedWhileAnotherThreadFillsTheTablesConverts) {
  const auto forkDuringFill = [](pid_t (*forkWith)(), auto convertsRight) {
    holdingProcess = getpid();
    std::thread filling([&] { convertsRight(); });
    while (!fillHeld.load()) std::this_thread::yield();
    std::thread releasing([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      fillReleased = true;
    });
    const pid_t child = forkWith();
    if (child == 0) {
      alarm(20);  // a fill that the child waits for and no one finishes
      EXIT_WITH(convertsRight());
    }
    int status = 0;
    waitpid(child, &status, 0);
    releasing.join();
    filling.join();
    EXIT_WITH(WIFEXITED(status) && WEXITSTATUS(status) == 0 && convertsRight());
  };
  for (pid_t (*forkWith)() : {fork, _Fork}) {
    EXPECT_EXIT(forkDuringFill(forkWith, DecodesRight), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(forkDuringFill(forkWith, EncodesRight), ::testing::ExitedWithCode(0), "");
  }
}

// A fork while another thread is inside iconv_open, which holds the C library's own iconv lock
// there: a child forked then would find that lock taken for ever, so the fork waits for the
// fill. The first open of a process reads iconv's modules, which leaves a window of some
// hundreds of microseconds; forks land across it.
TEST_F(FaultsTest, AForkWhileAnotherThreadOpensIconvWaitsForTheFill) {
  const auto forkAfter = [](std::chrono::microseconds delay) {
    std::thread filling([] { mirvane::ReadyToDecode(); });
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < delay;) {
    }
    const pid_t child = fork();
    if (child == 0) {
      alarm(10);
      EXIT_WITH(DecodesRight());
    }
    int status = 0;
    waitpid(child, &status, 0);
    filling.join();
    EXIT_WITH(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  for (int delay = 0; delay <= 2000; delay += 100) {
    EXPECT_EXIT(forkAfter(std::chrono::microseconds(delay)), ::testing::ExitedWithCode(0), "")
        << "fork after " << delay << " microseconds";
  }
}

}  // namespace
