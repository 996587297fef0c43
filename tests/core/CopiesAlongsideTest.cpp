// Copies handed to a thread of their own while the pass walks on keep what the pass's own
// copies promise: the replaced versions in the trash, restorable, and the same run otherwise.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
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

}  // namespace
}  // namespace vantrel::testsupport
