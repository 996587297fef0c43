// Copies handed to a thread of their own while the pass walks on keep what the pass's own
// copies promise: the replaced versions in the trash, restorable, and the same run otherwise.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/LookAheadSupport.h"

namespace vantrel::testsupport {
namespace {

// The trash's entries and info files as comparable texts, without the deletion dates.
std::vector<std::string> TrashOf(const std::string& data, const std::string& root) {
  std::vector<std::string> out = Described(data + "/Trash/files");
  DIR* info = ::opendir((data + "/Trash/info").c_str());
  if (info == nullptr) return out;
  while (const dirent* entry = ::readdir(info)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string text = ReadFile(data + "/Trash/info/" + name);
    const std::size_t date = text.find("DeletionDate=");
    if (date != std::string::npos) text.erase(date, text.find('\n', date) - date);
    out.push_back(name + ": " + Relative(text, root));
  }
  ::closedir(info);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CopiesAlongside, KeepReplacedFilesInTheTrashAsThePassDoes) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string home = saved != nullptr ? saved : "";
  const Mode mode{"one way", 1, false, false, ""};
  std::vector<std::string> trashes[2];
  Outcome outcomes[2];
  LookAheadFileSystem oneThread(0);
  LookAheadFileSystem alongside(1, true, true);
  LookAheadFileSystem* systems[2] = {&oneThread, &alongside};
  for (int i = 0; i < 2; ++i) {
    // On a disk, where the trash of the test's own data folder serves the trees.
    const test::TempTree t;
    MakePair(t.Path("one"), t.Path("two"), 11);
    setenv("XDG_DATA_HOME", t.Path("data").c_str(), 1);
    outcomes[i] = RunOn(t.root(), mode, *systems[i], true);
    trashes[i] = TrashOf(t.Path("data"), t.root());
  }
  if (saved != nullptr) {
    setenv("XDG_DATA_HOME", home.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(outcomes[1].log, outcomes[0].log);
  EXPECT_EQ(outcomes[1].progress, outcomes[0].progress);
  EXPECT_EQ(outcomes[1].trees, outcomes[0].trees);
  EXPECT_EQ(trashes[1], trashes[0]);
  // Both halves of each replaced version, and copies that the worker made.
  EXPECT_GT(trashes[0].size(), 20u);
  EXPECT_GT(alongside.copiedAside(), 20);
}

// Copies made alongside that take a while, so that the pass runs far ahead of them, or that
// throw.
class WorkerFaults : public LookAheadFileSystem {
 public:
  explicit WorkerFaults(bool throws)
      : LookAheadFileSystem(1, true, true), throws_(throws), runner_(std::this_thread::get_id()) {}
  int Futimens(int fd, const struct timespec times[2]) override {
    if (std::this_thread::get_id() != runner_) {
      if (throws_) throw std::runtime_error("injected");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return LookAheadFileSystem::Futimens(fd, times);
  }

 private:
  const bool throws_;
  const std::thread::id runner_;
};

// The names of `count` files that are newer in Folder 1 ("new") than in Folder 2 ("old").
std::vector<std::string> MakeReplacements(const test::TempTree& t, int count) {
  MakeFolder(t.Path("one"));
  MakeFolder(t.Path("two"));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(1000 + i));
    WriteFile(t.Path("one/" + names.back()), "new");
    SetTimes(t.Path("one/" + names.back()), kBase);
    WriteFile(t.Path("two/" + names.back()), "old");
    SetTimes(t.Path("two/" + names.back()), kBase - 1000);
  }
  return names;
}

void OneWay(TFolderSynchronizer& sync, const test::TempTree& t, FileSystem& fs) {
  sync.SetFolder1(t.Path("one"));
  sync.SetFolder2(t.Path("two"));
  sync.SetCopyMode(1);
  sync.SetUseTrash(false);
  sync.SetFileSystem(&fs);
}

// A stop asked for while copies are made alongside ends the run as it ends a walk that makes
// each copy itself: the copies after it that have not begun are never made, and every copy
// that was made is told.
TEST(CopiesAlongside, AStopLeavesTheCopiesNotBegunAndTellsEveryCopyMade) {
  const test::TempTree t(test::TempTree::MemoryBase());
  const std::vector<std::string> names = MakeReplacements(t, 400);
  WorkerFaults fs(false);
  TFolderSynchronizer sync("");
  OneWay(sync, t, fs);
  int told = 0;
  sync.OnProgress = [&](TFolderSynchronizer& project, const std::string& text) {
    if (text.rfind("Copy file", 0) == 0 && ++told == 100) project.Terminate();
  };
  sync.Run();
  const std::vector<std::string>& log = sync.ResultLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Terminated by user");
  const std::size_t copied = LinesWith(log, "Copy file").size();
  // The copy under way when the stop came may end; the pass had run far ahead of it.
  EXPECT_GE(copied, 100u);
  EXPECT_LE(copied, 102u);
  std::size_t changed = 0;
  for (const std::string& name : names) {
    const bool isNew = ReadFile(t.Path("two/" + name)) == "new";
    changed += isNew ? 1 : 0;
    EXPECT_EQ(LinesWith(log, "/two/" + name + "\"").size(), isNew ? 1u : 0u) << name;
  }
  EXPECT_EQ(changed, copied);
  EXPECT_GT(fs.copiedAside(), 90);
}

// What a copy made alongside throws (out of memory, say) comes out of the run on the pass's
// thread, as from a copy of the pass's own, instead of ending the process.
TEST(CopiesAlongside, WhatACopyThrowsComesOutOfTheRun) {
  const test::TempTree t(test::TempTree::MemoryBase());
  const std::vector<std::string> names = MakeReplacements(t, 2);
  WorkerFaults fs(true);
  TFolderSynchronizer sync("");
  OneWay(sync, t, fs);
  EXPECT_THROW(sync.Run(), std::runtime_error);
  // Nothing half written: the old versions are still there.
  for (const std::string& name : names) EXPECT_EQ(ReadFile(t.Path("two/" + name)), "old");
}

}  // namespace
}  // namespace vantrel::testsupport
