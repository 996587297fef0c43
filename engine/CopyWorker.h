// Makes file copies on a thread of its own while a pass walks on, so that a tree in which a
// few files changed among many costs little more than a rescan: the copies take the second
// core instead of the pass's time. The pass decides every copy, and takes each one back
// finished, in the order it handed them over, to report it as if it had made it itself.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/FileSystem.h"
#include "common/UniqueFd.h"
#include "engine/RunExecutor.h"

namespace vantrel {

class CopyWorker {
 public:
  // A source folder and its destination folder, open for the copies alone: the pass may have
  // closed its own descriptors of them before the copies are made. Closed with the last copy
  // that holds them.
  struct Folders {
    UniqueFd source;
    UniqueFd destination;
  };
  // One copy of a regular file, as the pass decided it.
  struct Copy {
    std::shared_ptr<const Folders> folders;
    std::string name;     // in both folders
    dev_t device = 0;     // of the destination folder
    bool exists = false;  // something is at the destination name
    // First remove the leftovers of interrupted earlier runs from the destination folder, as
    // the pass does before its own first copy into a folder.
    bool sweep = false;
    // For the report: the action's kind, direction, size and texts.
    ActionKind kind = ActionKind::kCopyFile;
    bool toFolder1 = false;
    std::uint64_t size = 0;
    std::string path;
    std::string source;
    int error = 0;              // the executor's result, once made; ECANCELED when cancelled
    std::exception_ptr thrown;  // what the copy threw instead, for the caller to rethrow
    std::uint64_t number = 0;   // in the order handed over
  };

  // `executor` and `fs` must outlive this object. While copies are handed over and not taken
  // back, the executor's CopyFile runs on the worker's thread, and the caller must not use the
  // executor. Leftovers are those whose status changed before `runStart`.
  CopyWorker(RunExecutor& executor, FileSystem& fs, const struct timespec& runStart);
  // Makes the copy under way, if any, and no other; then ends the thread.
  ~CopyWorker();
  CopyWorker(const CopyWorker&) = delete;
  CopyWorker& operator=(const CopyWorker&) = delete;

  // Hands `copy` over to be made after those handed over before, and returns true; returns
  // false and leaves `copy` as it is when no thread can be had. The caller's thread only, as
  // are all calls below.
  bool Add(std::unique_ptr<Copy>& copy);
  // The copies handed over that have not begun are not made: they come back with ECANCELED.
  void Cancel();
  // Returns true iff the oldest copy handed over and not taken back has been made.
  bool FrontMade();
  // Waits until the oldest copy handed over and not taken back has been made, and gives it
  // back. Needs pending() > 0.
  std::unique_ptr<Copy> TakeFront();
  // The copies handed over and not taken back.
  std::size_t pending() const { return pending_; }

 private:
  void Loop();
  // Makes `copy` on the worker's thread.
  void Make(Copy& copy);

  RunExecutor& executor_;
  FileSystem& fs_;
  const struct timespec runStart_;
  std::unique_ptr<char[]> names_;  // the worker's listing buffer
  std::size_t pending_ = 0;        // the caller's thread only
  bool unavailable_ = false;       // starting the thread failed (the caller's thread only)
  std::mutex mutex_;
  std::condition_variable work_;              // the worker waits here for copies
  std::condition_variable made_;              // the caller waits here for the oldest copy
  std::deque<std::unique_ptr<Copy>> copies_;  // in the order handed over (needs mutex_)
  std::size_t madeCount_ = 0;      // of the copies at the front of copies_ (needs mutex_)
  std::uint64_t added_ = 0;        // copies handed over so far (needs mutex_)
  std::uint64_t cancelBelow_ = 0;  // those handed over before it are cancelled (needs mutex_)
  bool stop_ = false;              // needs mutex_
  std::thread thread_;
};

}  // namespace vantrel
