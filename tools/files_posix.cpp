// The file work on POSIX systems. The new output file is made beside the file it replaces, so
// that renaming it over that file is atomic; a handler of the signals that end a program from
// outside removes it before the signal takes its course, and so does the fatal report.
#include <fcntl.h>
#include <mirvane/codec.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "fatal_report.h"
#include "files.h"

namespace mirvane::tool {
namespace {

// The signals whose default action ends a program, but for those a fault of the program raises
// and SIGKILL and SIGSTOP, which no handler sees. SIGXFSZ is ignored instead, so that a write
// past the limit on a file's size fails as any other.
constexpr int kCleanedUpSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr int kMaxLinksFollowed = 40;
constexpr char kTemporarySuffix[] = ".mirvane-XXXXXX";

// The new output file, for the signal handler to remove; null while there is none.
const char* volatile gTemporary = nullptr;

// Which of standard input, output and error the tool was started without. Each was given
// /dev/null, so that no file the tool opens takes its number.
bool gStandardClosed[3] = {};

std::string LastReason() { return std::strerror(errno); }

sigset_t CleanedUpSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanedUpSignals) sigaddset(&set, signal);
  return set;
}

void RemoveTemporary() {
  if (const char* temporary = gTemporary) unlink(temporary);
}

void RemoveTemporaryAndReraise(int signal) {
  RemoveTemporary();
  // SA_RESETHAND has restored the default action, which the raised signal now takes.
  raise(signal);
}

void WriteToStandardError(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Ends the tool on a fatal condition: removes the new output file, reports, and exits with
// status 1.
void ReportFatalAndExit(const char* report) noexcept {
  const sigset_t set = CleanedUpSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  RemoveTemporary();
  char lines[1024];
  WriteToStandardError(lines, FatalReportLines(report, lines, sizeof lines));
  _exit(1);
}

void ReportNoMemoryAndExit() { ReportFatalAndExit("out of memory"); }

// Gives /dev/null to each of standard input, output and error that is closed, and remembers it.
void ReserveClosedStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // open takes the lowest free number: this one, as those below it are open by now.
    gStandardClosed[descriptor] = open("/dev/null", O_RDWR) == descriptor;
  }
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

// The new file's name beside `target`, for mkostemp: the target's name, shortened where the
// suffix would make it longer than a name may be, at the start of a UTF-8 character.
std::string TemporaryTemplate(const std::string& target) {
  const std::size_t nameAt = target.rfind('/') + 1;  // 0 when there is no slash
  constexpr std::size_t kMostKept = NAME_MAX - (sizeof kTemporarySuffix - 1);
  std::size_t kept = target.size() - nameAt;
  if (kept > kMostKept) {
    kept = kMostKept;
    while (kept > 0 && (static_cast<unsigned char>(target[nameAt + kept]) & 0xC0) == 0x80) --kept;
  }
  return target.substr(0, nameAt + kept) + kTemporarySuffix;
}

// The folder of `target`, as a message names it.
std::string FolderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return "the current folder";
  return "the folder " + (slash == 0 ? std::string("/") : target.substr(0, slash));
}

// Gives the new file the owner and group of the file it replaces, as far as the process may:
// any owner for a privileged one, else a group it is in.
void KeepOwner(int descriptor, const struct stat& replaced) {
  if (fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0 &&
      fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    // Neither is the process's to set: the new file keeps its own owner and group.
  }
}

// After the commit's rename the run has succeeded: a handled signal, pending or to come, must
// not end it as a failure.
void IgnoreCleanedUpSignals() {
  for (const int signal : kCleanedUpSignals) ::signal(signal, SIG_IGN);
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
    return gStandardClosed[STDIN_FILENO] ? std::strerror(EBADF) : std::string();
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
  return gStandardClosed[STDOUT_FILENO] ? std::strerror(EBADF) : std::string();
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
  std::string temporary = TemporaryTemplate(target);
  {
    SignalsHeld held;
    descriptor_ = mkostemp(temporary.data(), O_CLOEXEC);
    // The file itself may be writable, but the new one is made in its folder.
    if (descriptor_ < 0 && exists) {
      return "no new file can be made in " + FolderOf(target) + " to replace it: " + LastReason();
    }
    if (descriptor_ < 0) return LastReason();
    owned_ = true;
    temporary_ = std::move(temporary);
    gTemporary = temporary_.c_str();
  }
  target_ = std::move(target);
  if (exists) KeepOwner(descriptor_, status);
  if (fchmod(descriptor_, exists ? status.st_mode & 07777 : NewFileMode()) != 0) {
    std::string failure = LastReason();
    Discard();
    return failure;
  }
  return {};
}

bool Output::SameFileAs(const std::string& input) const {
  struct stat in, out;
  const int got = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
  return got == 0 && S_ISREG(in.st_mode) && fstat(descriptor_, &out) == 0 &&
         in.st_dev == out.st_dev && in.st_ino == out.st_ino;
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
      IgnoreCleanedUpSignals();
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
int main(int argc, char** argv) {
  mirvane::tool::ReserveClosedStandardDescriptors();
  signal(SIGXFSZ, SIG_IGN);
  mirvane::SetFatalReport(mirvane::tool::ReportFatalAndExit);
  std::set_new_handler(mirvane::tool::ReportNoMemoryAndExit);
  return mirvane::tool::Main(argc, argv);
}
