// The walker's side of the copies made alongside the passes: what a pass says while they are
// made waits behind them and comes out in the order of a walk that makes each copy where it
// meets it.
#include <cerrno>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include "engine/EntryKinds.h"
#include "engine/SyncTexts.h"
#include "engine/SyncWalker.h"

namespace vantrel {

void TFolderSynchronizer::Walker::SayWaiting(std::size_t mostPending) {
  // The pass may be in the middle of a line of its own (a line settles what waited before
  // it is said): what is said now is composed aside.
  struct Saying {
    Walker& walker;
    explicit Saying(Walker& w) : walker(w) {
      walker.saying_ = true;
      walker.line_.swap(walker.asideLine_);
    }
    ~Saying() {
      walker.line_.swap(walker.asideLine_);
      walker.saying_ = false;
    }
  };
  const Saying saying(*this);
  while (!said_.empty()) {
    // Everything said so far came after the copies before it were made, as in a walk that
    // makes each copy itself; so once a stop is asked for there (a handler's Terminate) or a
    // tree is gone, the copies after it that have not begun are not made, and not told.
    if (Halted()) copies_.Cancel();
    const Said next = said_.front();
    if (next == Said::kCopy) {
      if (copies_.pending() <= mostPending && !copies_.FrontMade()) return;
      const std::unique_ptr<CopyWorker::Copy> copy = copies_.TakeFront();
      said_.pop_front();
      if (copy->thrown) std::rethrow_exception(copy->thrown);
      if (copy->error == ECANCELED) continue;
      // Once a tree is gone the pass says nothing more, but a copy that was made is told.
      if (!lost_ || copy->error == 0) ReportCopy(*copy);
      continue;
    }
    said_.pop_front();
    if (lost_) continue;
    if (next == Said::kLookedAt) {
      ++owner_.summary_.filesLookedAt;
    } else {
      owner_.Notify(kCheckingFiles);
    }
  }
}

void TFolderSynchronizer::Walker::ReportCopy(const CopyWorker::Copy& copy) {
  Performed(RunAction{copy.kind, copy.toFolder1, copy.path, copy.source, copy.size}, copy.error);
  if (copy.error == kNameRefused) traits_.NoteRefusal(copy.device);
  if (copy.error == 0) written_ = true;
  WriteCopyLine(copy.source, copy.path, {}, copy.error);
}

void TFolderSynchronizer::Walker::LookedAt() {
  if (said_.empty()) {
    ++owner_.summary_.filesLookedAt;
  } else {
    said_.push_back(Said::kLookedAt);
  }
}

void TFolderSynchronizer::Walker::Checking() {
  if (said_.empty()) {
    owner_.Notify(kCheckingFiles);
  } else {
    said_.push_back(Said::kChecking);
  }
}

}  // namespace vantrel
