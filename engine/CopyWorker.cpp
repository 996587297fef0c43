#include "engine/CopyWorker.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "engine/EntryKinds.h"

namespace vantrel {

namespace {

constexpr std::size_t kNamesBufferSize = 32 * 1024;

}  // namespace

CopyWorker::CopyWorker(RunExecutor& executor, FileSystem& fs, const struct timespec& runStart)
    : executor_(executor), fs_(fs), runStart_(runStart) {}

CopyWorker::~CopyWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool CopyWorker::Add(std::unique_ptr<Copy>& copy) {
  if (unavailable_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      unavailable_ = true;
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    copy->number = added_++;
    copies_.push_back(std::move(copy));
  }
  ++pending_;
  work_.notify_one();
  return true;
}

void CopyWorker::Cancel() {
  const std::lock_guard lock(mutex_);
  cancelBelow_ = added_;
}

bool CopyWorker::FrontMade() {
  const std::lock_guard lock(mutex_);
  return madeCount_ > 0;
}

std::unique_ptr<CopyWorker::Copy> CopyWorker::TakeFront() {
  std::unique_lock lock(mutex_);
  made_.wait(lock, [this] { return madeCount_ > 0; });
  std::unique_ptr<Copy> copy = std::move(copies_.front());
  copies_.pop_front();
  --madeCount_;
  --pending_;
  return copy;
}

void CopyWorker::Make(Copy& copy) {
  try {
    if (copy.sweep) {
      if (!names_) names_ = std::make_unique<char[]>(kNamesBufferSize);
      SweepStaleTemporaries(fs_, copy.folders->destination.get(), names_.get(), kNamesBufferSize,
                            runStart_);
    }
    copy.error =
        executor_.CopyFile(RunAction{copy.kind, copy.toFolder1, copy.path, copy.source, copy.size},
                           copy.folders->source.get(), copy.name.c_str(),
                           copy.folders->destination.get(), copy.device, copy.exists);
  } catch (...) {
    // Out of memory, say: the pass's thread throws it on, as from a copy of its own.
    copy.thrown = std::current_exception();
  }
}

void CopyWorker::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || madeCount_ < copies_.size(); });
    if (stop_) return;
    // The pass takes back only copies that are made, so this one stays where it is.
    Copy& copy = *copies_[madeCount_];
    const bool cancelled = copy.number < cancelBelow_;
    lock.unlock();
    if (cancelled) {
      copy.error = ECANCELED;
    } else {
      Make(copy);
    }
    // The descriptors go with the last copy in their folders, on this thread if it is here.
    copy.folders.reset();
    lock.lock();
    ++madeCount_;
    made_.notify_one();
  }
}

}  // namespace vantrel
