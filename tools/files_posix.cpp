// The file work on POSIX systems. The new output file is made beside the file it replaces, so
// that renaming it over that file is atomic; until then, whatever ends the tool removes it
// (process_posix.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "files.h"
#include "process_posix.h"

namespace mirvane::tool {
namespace {

constexpr int kMaxLinksFollowed = 40;
constexpr char kTemporarySuffix[] = ".mirvane-XXXXXX";
constexpr int kPipeBytes = 1024 * 1024;

std::string LastReason() { return std::strerror(errno); }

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

// Gives a pipe room for a whole block each way, where the system allows it: with the 64 KiB a
// pipe holds by default, the tool and the program at the other end take turns every 64 KiB,
// and their switches cost more than converting the bytes. Advice only: a pipe that stays as it
// was works as it did.
void WidenPipe(int descriptor) {
#if defined(F_SETPIPE_SZ)
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
    fcntl(descriptor, F_SETPIPE_SZ, kPipeBytes);
  }
#else
  static_cast<void>(descriptor);
#endif
}

// Waits for the file's bytes to reach the disk; gives the error number when that fails, or 0.
int FlushError(int descriptor) {
  while (fsync(descriptor) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Waits for the folder of `target`, and so a rename in it, to reach the disk. A folder the tool
// may not read (open), or a file system that keeps no folders to flush, leaves nothing to wait
// for.
std::string FlushFolderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return {};
  const int error = FlushError(descriptor);
  close(descriptor);
  if (error == 0 || error == EINVAL || error == ENOTSUP) return {};
  return "it is replaced, but " + FolderOf(target) +
         " cannot reach the disk: " + std::strerror(error);
}

}  // namespace

Input::~Input() {
  if (owned_) close(descriptor_);
}

std::string Input::Open(const std::string& name) {
  if (name == "-") {
    descriptor_ = STDIN_FILENO;
    if (StartedWithout(STDIN_FILENO)) return std::strerror(EBADF);
    WidenPipe(descriptor_);
    return {};
  }
  descriptor_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) return LastReason();
  owned_ = true;
  posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat status;
  if (fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode)) {
    fileSize_ = static_cast<std::uint64_t>(status.st_size);
  }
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

std::string Input::ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset,
                          std::size_t& size) const {
  for (;;) {
    const ssize_t got = pread(descriptor_, buffer, capacity, static_cast<off_t>(offset));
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
  if (StartedWithout(STDOUT_FILENO)) return std::strerror(EBADF);
  WidenPipe(descriptor_);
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
    SetTemporary(temporary_.c_str());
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
  if (failure.empty() && !temporary_.empty()) flushBehind_.Wrote(descriptor_, bytes.size());
  return failure;
}

// The new file's bytes reach the disk before its name replaces the old file's, and the rename
// reaches it before the tool reports success: a crash soon after a run, on a file system that
// orders neither (XFS, say, unlike ext4 for a rename), leaves the old file or the new one, never
// a replaced file without its bytes. Most of the bytes were flushed behind the writes, so the
// last flush waits only for the rest.
std::string Output::Commit() {
  if (!owned_) return {};
  const int descriptor = descriptor_;
  owned_ = false;
  flushBehind_.Finish();  // a flush under way goes on beside this one
  const int flushError = temporary_.empty() ? 0 : FlushError(descriptor);
  std::string failure = flushBehind_.Stop();
  if (failure.empty() && flushError != 0) failure = std::strerror(flushError);
  if (close(descriptor) != 0 && failure.empty()) failure = LastReason();
  if (!failure.empty() || temporary_.empty()) {
    Discard();
    return failure;
  }
  {
    SignalsHeld held;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      failure = LastReason();
    } else {
      IgnoreCleanedUpSignals();
      SetTemporary(nullptr);
      temporary_.clear();
    }
  }
  Discard();
  return failure.empty() ? FlushFolderOf(target_) : failure;
}

void Output::Discard() {
  flushBehind_.Stop();  // before the file it flushes is closed
  if (owned_) close(descriptor_);
  owned_ = false;
  if (temporary_.empty()) return;
  SignalsHeld held;
  unlink(temporary_.c_str());
  SetTemporary(nullptr);
  temporary_.clear();
}

}  // namespace mirvane::tool

// A POSIX file name is its bytes, which the arguments hold as they are.
int main(int argc, char** argv) {
  mirvane::tool::PrepareProcess();
  return mirvane::tool::Main(argc, argv);
}
