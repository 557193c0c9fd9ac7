// The file work on POSIX systems. The new output file is made beside the file it replaces, so
// that renaming it over that file is atomic; a handler of the signals that end a program from
// outside removes it before the signal takes its course.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "files.h"

namespace mirvane::tool {
namespace {

constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxLinksFollowed = 40;

// The new output file, for the signal handler to remove; null while there is none.
const char* volatile gTemporary = nullptr;

std::string LastReason() { return std::strerror(errno); }

sigset_t CleanedUpSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanedUpSignals) sigaddset(&set, signal);
  return set;
}

void RemoveTemporaryAndReraise(int signal) {
  if (const char* temporary = gTemporary) unlink(temporary);
  // SA_RESETHAND has restored the default action, which the raised signal now takes.
  raise(signal);
}

// Keeps the handled signals from arriving between a change of the files and of gTemporary.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = CleanedUpSignals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryAndReraise;
  action.sa_mask = CleanedUpSignals();
  action.sa_flags = SA_RESETHAND;
  for (const int signal : kCleanedUpSignals) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    // A signal ignored from the start, as in a job started in the background, stays ignored.
    if (current.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
}

// The file `name` leads to through symbolic links, which need not exist yet.
std::string FollowLinks(const std::string& name, std::string& path) {
  path = name;
  for (int followed = 0;; ++followed) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
    if (followed == kMaxLinksFollowed) return std::strerror(ELOOP);
    char link[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length < 0) return LastReason();
    std::string next(link, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    path = std::move(next);
  }
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes all of `bytes`; sets `some` once any of them are written.
std::string WriteAll(int descriptor, std::string_view bytes, bool& some) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? LastReason() : std::strerror(EIO);
    some = true;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Input::~Input() {
  if (owned_) close(descriptor_);
}

std::string Input::Open(const std::string& name) {
  if (name == "-") {
    descriptor_ = STDIN_FILENO;
    return {};
  }
  descriptor_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) return LastReason();
  owned_ = true;
  posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {};
}

std::string Input::Read(char* buffer, std::size_t capacity, std::size_t& size) {
  for (;;) {
    const ssize_t got = read(descriptor_, buffer, capacity);
    if (got >= 0) {
      size = static_cast<std::size_t>(got);
      return {};
    }
    if (errno != EINTR) return LastReason();
  }
}

Output::~Output() { Discard(); }

std::string Output::OpenStandardOutput() {
  descriptor_ = STDOUT_FILENO;
  return {};
}

std::string Output::OpenDirectly(const std::string& name) {
  descriptor_ = open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor_ < 0) return LastReason();
  owned_ = true;
  return {};
}

std::string Output::OpenFile(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return OpenDirectly(name);
  std::string target;
  if (std::string failure = FollowLinks(name, target); !failure.empty()) return failure;
  const bool exists = stat(target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return LastReason();
  InstallCleanup();
  std::string temporary = target + ".mirvane-XXXXXX";
  {
    SignalsHeld held;
    descriptor_ = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor_ < 0) return LastReason();
    owned_ = true;
    temporary_ = std::move(temporary);
    gTemporary = temporary_.c_str();
  }
  target_ = std::move(target);
  if (fchmod(descriptor_, exists ? status.st_mode & 07777 : NewFileMode()) != 0) {
    std::string failure = LastReason();
    Discard();
    return failure;
  }
  return {};
}

std::string Output::Write(std::string_view bytes) {
  bool some = false;
  std::string failure = WriteAll(descriptor_, bytes, some);
  wroteInPlace_ = wroteInPlace_ || (some && temporary_.empty());
  return failure;
}

std::string Output::Commit() {
  if (!owned_) return {};
  const int descriptor = descriptor_;
  owned_ = false;
  std::string failure = close(descriptor) == 0 ? std::string() : LastReason();
  if (failure.empty() && !temporary_.empty()) {
    SignalsHeld held;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) failure = LastReason();
    if (failure.empty()) {
      gTemporary = nullptr;
      temporary_.clear();
    }
  }
  Discard();
  return failure;
}

void Output::Discard() {
  if (owned_) close(descriptor_);
  owned_ = false;
  if (temporary_.empty()) return;
  SignalsHeld held;
  unlink(temporary_.c_str());
  gTemporary = nullptr;
  temporary_.clear();
}

}  // namespace mirvane::tool

// A POSIX file name is its bytes, which the arguments hold as they are.
int main(int argc, char** argv) { return mirvane::tool::Main(argc, argv); }
