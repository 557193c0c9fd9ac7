// Flushing a new output file to the disk while the tool still writes it, so that the flush
// before the file replaces its target waits only for what was written last. POSIX only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace mirvane::tool {

// Follows the bytes written into one new file and, each time a stretch more of them is written,
// has a thread of its own flush the file's data (fdatasync), while the writer goes on: a flush
// costs in proportion to the bytes since the one before, on the disk's side as well, so one at
// the end waits for all of them. The thread starts with the first stretch: a small output
// starts none. It is an aid, not the guarantee: the file's own flush at the end still comes
// before it replaces its target.
class FlushBehind {
 public:
  FlushBehind() = default;
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;
  ~FlushBehind() { Stop(); }

  // Takes in `bytes` more written into the new file open as `descriptor`.
  void Wrote(int descriptor, std::size_t bytes);
  // Asks for no more flushes; one under way goes on.
  void Finish();
  // Finishes, waits for the flush under way and ends the thread. Gives the system's reason where
  // a flush failed: the failed writes it reports are reported once, so the file's own flush may
  // not see them again.
  std::string Stop();

 private:
  void Flush(int descriptor);  // the thread's work, until Stop

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::uint64_t unflushed_ = 0;  // the bytes written since the last flush was asked for
  bool asked_ = false;           // whether the thread is to flush again
  bool stopping_ = false;
  bool refused_ = false;  // the file takes no flush but its own, or no thread could start
  int error_ = 0;         // of the first failed flush
};

}  // namespace mirvane::tool
