// The flushes behind the writes on POSIX systems, by fdatasync on a thread that takes no signal.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "flush_behind.h"
#include "worker_signals.h"

namespace mirvane::tool {
namespace {

// Flushes come often enough that the one at the end has little left, and seldom enough that
// their fixed cost (a journal commit, a flush of the disk's cache) stays small beside the data.
constexpr std::uint64_t kStretchBytes = 8 << 20;

// Errors that say the file takes no flush at this time, not that its bytes were lost: the flush
// at the end meets them and answers for them as it did without this one.
bool Refuses(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

void FlushBehind::Wrote(int descriptor, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  unflushed_ += bytes;
  if (unflushed_ < kStretchBytes || refused_ || stopping_) return;
  unflushed_ = 0;
  asked_ = true;
  if (thread_.joinable()) {
    changed_.notify_one();
    return;
  }
  const WorkersWithoutSignals blocked;
  try {
    thread_ = std::thread([this, descriptor] { Flush(descriptor); });
  } catch (const std::system_error&) {
    refused_ = true;  // the flush at the end does the whole work, as without this thread
  }
}

void FlushBehind::Flush(int descriptor) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return asked_ || stopping_; });
    if (stopping_) return;
    asked_ = false;
    lock.unlock();
    int result;
    while ((result = fdatasync(descriptor)) != 0 && errno == EINTR) {
    }
    const int error = result == 0 ? 0 : errno;
    lock.lock();
    if (error == 0) continue;
    refused_ = true;
    if (!Refuses(error)) error_ = error;
    return;
  }
}

void FlushBehind::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
}

std::string FlushBehind::Stop() {
  Finish();
  if (thread_.joinable()) thread_.join();
  return error_ == 0 ? std::string() : std::strerror(error_);
}

}  // namespace mirvane::tool
