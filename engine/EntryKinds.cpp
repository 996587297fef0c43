/*
 * Sorts listed entries into kinds, recognises and removes the copy's leftover temporary files, and
 * turns error codes into log text. KindOf trusts the listing's type and looks an entry up only
 * when the type is unknown. SweepStaleTemporaries reads a folder with the caller's buffer and
 * passes each temporary-looking name to RemoveStaleTemporary, which decides by the entry's status
 * time against the run's start.
 */
#include "engine/EntryKinds.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstring>
#include <string>

#include "common/UniqueFd.h"

namespace vantrel {
namespace {

constexpr std::string_view kTemporaryPrefix = ".vantrel-";
constexpr std::string_view kTemporarySuffix = ".tmp";

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kSpecial;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

EntryKind KindOf(FileSystem& fs, int dirfd, const DirEntry& entry) {
  switch (entry.type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kFolder;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::kSpecial;
  }
  struct stat st;
  // Any failed lookup counts as the entry having vanished, not only ENOENT.
  if (fs.StatAt(dirfd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kGone;
  return KindOfMode(st.st_mode);
}

bool IsTemporaryName(std::string_view name) {
  // The strict ">" needs at least one byte between prefix and suffix, so ".vantrel-.tmp" alone is
  // not taken as temporary.
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

void RemoveStaleTemporary(FileSystem& fs, int dirfd, const char* name,
                          const struct timespec& runStart) {
  struct stat st;
  if (fs.StatAt(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  // A status change exactly at runStart is not "before", so files this run touched are kept;
  // folders are skipped.
  if (S_ISDIR(st.st_mode) || !Before(st.st_ctim, runStart)) return;
  fs.UnlinkAt(dirfd, name, 0);
}

void SweepStaleTemporaries(FileSystem& fs, int dirfd, char* buffer, std::size_t size,
                           const struct timespec& runStart) {
  // A descriptor of its own for "." gives the listing its own read position, leaving dirfd's
  // untouched.
  UniqueFd listing(fs, fs.OpenAt(dirfd, ".", O_RDONLY | O_DIRECTORY, 0));
  if (!listing.valid()) return;
  DirectoryReader reader(fs, listing.get(), buffer, size);
  DirEntry entry;
  while (reader.Next(entry)) {
    if (IsTemporaryName(entry.name)) RemoveStaleTemporary(fs, dirfd, entry.name, runStart);
  }
}

const char* ErrorText(int error) {
  if (error == kSourceChanged) return "source changed during copy";
  if (error == kNameRefused) return "The name is not allowed on this drive";
  // A trash failure with EACCES (13) is stored as -1000 - 13 = -1013; this branch gives
  // strerror(-1000 - (-1013)) = strerror(13). The thread_local text stays valid until this
  // thread's next call.
  if (error < kTrashFailureBase) {
    thread_local std::string text;
    text.assign("Cannot move the replaced file to the trash: ");
    text.append(std::strerror(kTrashFailureBase - error));
    return text.c_str();
  }
  return std::strerror(error);
}

}  // namespace vantrel
