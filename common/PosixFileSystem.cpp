// The real file system: each operation is the system call it names.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "common/FileSystem.h"

namespace vantrel {
namespace {

// Each override makes the one call it names and returns its result, so errno is whatever that call
// left; the four answers below turn on the look-ahead thread, warming threads and copies made
// alongside.
class PosixFileSystem final : public FileSystem {
 public:
  int OpenAt(int dirfd, const char* name, int flags, mode_t mode) override {
    // O_CLOEXEC is added to every open, so no descriptor opened here survives into a program
    // started by exec.
    return ::openat(dirfd, name, flags | O_CLOEXEC, mode);
  }
  int Close(int fd) override { return ::close(fd); }
  long GetDents(int fd, void* buffer, std::size_t size) override {
    // Called through syscall() so the buffer is filled with linux_dirent64 records; it returns the
    // bytes filled, 0 once the folder is read through, -1 on failure.
    return ::syscall(SYS_getdents64, fd, buffer, size);
  }
  int StatAt(int dirfd, const char* name, struct stat* st, int flags) override {
    return ::fstatat(dirfd, name, st, flags);
  }
  int Fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int Statx(int dirfd, const char* name, int flags, unsigned int mask,
            struct statx* buffer) override {
    return ::statx(dirfd, name, flags, mask, buffer);
  }
  long Read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  long Write(int fd, const void* buffer, std::size_t size) override {
    return ::write(fd, buffer, size);
  }
  long CopyFileRange(int in, int out, std::size_t size) override {
    // Null offsets make the call read and write at, and advance, the current offsets of both
    // descriptors; it may move fewer than size bytes and returns 0 at the end of the input.
    return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
  }
  off_t Lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int Ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  // FICLONE makes the destination share the source's extents; the call fails when the two are on
  // different file systems or the file system cannot share extents.
  int Clone(int destination, int source) override { return ::ioctl(destination, FICLONE, source); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Futimens(int fd, const struct timespec times[2]) override { return ::futimens(fd, times); }
  int UtimensAt(int dirfd, const char* name, const struct timespec times[2], int flags) override {
    return ::utimensat(dirfd, name, times, flags);
  }
  int Fsync(int fd) override { return ::fsync(fd); }
  int SyncFs(int fd) override { return ::syncfs(fd); }
  int MkdirAt(int dirfd, const char* name, mode_t mode) override {
    return ::mkdirat(dirfd, name, mode);
  }
  int RenameAt(int olddirfd, const char* oldname, int newdirfd, const char* newname) override {
    return ::renameat(olddirfd, oldname, newdirfd, newname);
  }
  int Rename2At(int olddirfd, const char* oldname, int newdirfd, const char* newname,
                unsigned int flags) override {
    return ::renameat2(olddirfd, oldname, newdirfd, newname, flags);
  }
  int LinkAt(int olddirfd, const char* oldname, int newdirfd, const char* newname,
             int flags) override {
    return ::linkat(olddirfd, oldname, newdirfd, newname, flags);
  }
  int UnlinkAt(int dirfd, const char* name, int flags) override {
    return ::unlinkat(dirfd, name, flags);
  }
  long ReadLinkAt(int dirfd, const char* name, char* buffer, std::size_t size) override {
    return ::readlinkat(dirfd, name, buffer, size);
  }
  int SymlinkAt(const char* target, int dirfd, const char* name) override {
    return ::symlinkat(target, dirfd, name);
  }
  // Below this, handing a listing to the other thread costs more than it saves.
  std::size_t LookAheadMinimum() const override { return 16; }
  // A drive serves several reads at once about as fast as one; on a virtual disk with two
  // cores, more threads than four gained nothing more.
  std::size_t WarmingThreads() const override { return 4; }
  // With this true, calls for copies arrive from a worker thread between the pass's own calls.
  bool CopiesAlongside() const override { return true; }
};

}  // namespace

FileSystem* FileSystem::Default() {
  // The function-local static is initialised once even under concurrent first calls, and it is
  // never deleted, so the pointer stays valid while other statics are destroyed.
  static PosixFileSystem* const instance = new PosixFileSystem;
  return instance;
}

}  // namespace vantrel
