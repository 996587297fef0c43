// The executor of a real run: every action changes the trees.
#pragma once

#include <utility>

#include "common/FileSystem.h"
#include "engine/FileCopier.h"
#include "engine/RunExecutor.h"

namespace vantrel {

// Carries out each action on the trees through FileSystem, handing file copies to its own
// FileCopier.
class RealRunExecutor : public RunExecutor {
 public:
  // copier_ is declared after fs_, so it is built after fs_ and gets the same FileSystem.
  explicit RealRunExecutor(FileSystem& fs) : fs_(fs), copier_(fs) {}

  FileCopier& copier() { return copier_; }

  bool CopiesAlongside() const override { return true; }
  // The progress callback is moved into the copier; the executor keeps none of its own.
  void SetCopyProgress(CopyProgress progress) override { copier_.SetProgress(std::move(progress)); }
  int MakeFolder(const RunAction& action, int parentFd, const char* name) override;
  int CopyFile(const RunAction& action, int srcDir, const char* name, int dstDir, dev_t dstDev,
               bool dstExists) override;
  int CopyLink(const RunAction& action, int srcDir, const char* name, int dstDir) override;
  int RemoveFile(const RunAction& action, int dirFd, const char* name) override;
  int RemoveFolder(const RunAction& action, int parentFd, const char* name, dev_t parentDev,
                   ListingBuffers& buffers, std::size_t depth) override;
  int RenameFile(const RunAction& action, int dirFd, const char* from, const char* to) override;

 private:
  FileSystem& fs_;
  FileCopier copier_;
  unsigned renames_ = 0;
};

}  // namespace vantrel
