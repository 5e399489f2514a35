#include "writers/safe_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/split_over_threads.h"

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit
constexpr std::size_t kWritebackStep = std::size_t{4} << 20;
constexpr std::size_t kPiecesPerCall = IOV_MAX;

// Closes fd once, keeping the first error seen.
int CloseChecked(int fd, int error) {
  if (::close(fd) != 0 && error == 0) return errno;
  return error;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the path of the file they end at,
// which need not exist yet. 0, or the errno of the failure.
int FollowLinks(const std::string& path, std::string& resolved) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // the link's target, or the path itself, is new
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinkHops) return ELOOP;
    std::vector<char> buffer(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG;  // grew meanwhile
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    if (link.empty()) return ENOENT;
    current = link.front() == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  resolved = current;
  return 0;
}

// A new, empty file beside target, opened for writing; -1 with errno set on
// failure. The name starts with a dot so that folder listings skip it.
int CreateTemporary(const std::string& target, mode_t mode, std::string& tempPath) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // 200 bytes of the name leave room for the suffix within NAME_MAX.
  const std::string stem = DirectoryOf(target) + "/." + NameOf(target).substr(0, 200) + ".";
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                       (static_cast<std::uint64_t>(::getpid()) << 40);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    name += ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      tempPath = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A named pipe is opened without waiting for a reader: with none there the
// open fails (ENXIO) at once; with one, the pipe goes back to blocking writes.
int OpenPipe(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// While it lives, a pipe whose reader has gone makes the write fail with
// EPIPE instead of ending the process: SIGPIPE is held on this thread, and
// one raised meanwhile is taken off again, so the window survives a reader
// that quits half-way and reports the failed save.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
  }
  ~PipeSignalHeld() {
    if (!held_) return;
    if (!wasPending_) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_{}, previous_{};
  bool wasPending_ = false;
  bool held_ = false;
};

// A device or a pipe: written where it is, as a shell redirection would.
WriteResult WriteInPlace(const std::string& path, bool isPipe, const WriteBytesFunction& writeBytes) {
  const int fd = isPipe ? OpenPipe(path) : ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (isPipe && errno == ENXIO) return WriteResult{0, kNoPipeReader, ENXIO};
    return WriteFailure(errno);
  }
  int error = 0;
  {
    const PipeSignalHeld held;
    error = writeBytes(fd, false);
  }
  error = CloseChecked(fd, error);
  if (error != 0) return WriteFailure(error);
  return WriteResult{1, {}};
}

// Everything written to a temporary file and closed, then renamed over the
// target; on failure the temporary file goes and the target stays. A file
// that replaces another is flushed to the disk before the rename, so that a
// crash cannot leave the old picture replaced by a file not yet written.
WriteResult WriteReplacing(const std::string& target, const struct stat* replaced, const WriteBytesFunction& writeBytes) {
  // A replacement starts private and takes the old file's mode once its owner
  // is set; a new file is created as any new file is, so the umask and a
  // folder's default permissions apply.
  std::string tempPath;
  const int fd = CreateTemporary(target, replaced ? 0600 : 0666, tempPath);
  if (fd < 0) return WriteFailure(errno);

  int error = 0;
  if (replaced) {
    if (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid()) {
      // Giving the file away needs privileges we may not have; that is no reason to fail.
      if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
        [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
      }
    }
    if (::fchmod(fd, replaced->st_mode & 07777) != 0) error = errno;
  }
  if (error == 0) error = writeBytes(fd, replaced != nullptr);
  if (error == 0 && replaced && ::fsync(fd) != 0) error = errno;
  error = CloseChecked(fd, error);
  if (error == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tempPath.c_str());
    return WriteFailure(error);
  }
  return WriteResult{1, {}};
}

}  // namespace

std::string ErrnoText(int error) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in buffer.
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

WriteResult WriteFailure(int error) { return WriteResult{0, ErrnoText(error), error}; }

int WriteAllBytes(int fd, const ByteRange* pieces, std::size_t count, bool startWriteback) {
  std::vector<iovec> left;
  left.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (pieces[k].size > 0) left.push_back({const_cast<void*>(pieces[k].data), pieces[k].size});
  }
  std::size_t next = 0;
  off_t written = 0;
  std::vector<iovec> call;
  while (next < left.size()) {
    if (StopRequested()) return EINTR;  // the temporary file is then removed
    call.clear();
    std::size_t budget = startWriteback ? kWritebackStep : SIZE_MAX;
    for (std::size_t k = next; k < left.size() && budget > 0 && call.size() < kPiecesPerCall; ++k) {
      const std::size_t length = std::min(left[k].iov_len, budget);
      call.push_back({left[k].iov_base, length});
      budget -= length;
    }
    const ssize_t n = ::writev(fd, call.data(), static_cast<int>(call.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no error: never loop forever
    // Only a hint: the flush after it is what makes the file safe.
    if (startWriteback) ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
    for (std::size_t done = static_cast<std::size_t>(n); done > 0;) {
      iovec& piece = left[next];
      const std::size_t take = std::min(done, piece.iov_len);
      piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + take;
      piece.iov_len -= take;
      done -= take;
      if (piece.iov_len == 0) ++next;
    }
  }
  return 0;
}

int WriteAllBytes(int fd, const void* data, std::size_t size, bool startWriteback) {
  const ByteRange piece{data, size};
  return WriteAllBytes(fd, &piece, 1, startWriteback);
}

namespace {

// The open file of the innermost WriteToOpenFileScope on this thread; -1: none.
thread_local int tOpenFile = -1;

}  // namespace

WriteToOpenFileScope::WriteToOpenFileScope(int fd) noexcept : previous_(tOpenFile) { tOpenFile = fd; }

WriteToOpenFileScope::~WriteToOpenFileScope() { tOpenFile = previous_; }

WriteResult WriteFileSafely(const std::string& path, const WriteBytesFunction& bytesWriter) {
  // Work asked to stop writes nothing, and a write that was stopped fails:
  // its temporary file goes, the target stays as it was.
  if (StopRequested()) return WriteFailure(EINTR);
  const WriteBytesFunction writeBytes = [&bytesWriter](int fd, bool startWriteback) {
    const int error = bytesWriter(fd, startWriteback);
    return error == 0 && StopRequested() ? EINTR : error;
  };
  if (tOpenFile >= 0) {
    int error = 0;
    {
      const PipeSignalHeld held;
      error = writeBytes(tOpenFile, false);
    }
    if (error != 0) return WriteFailure(error);
    return WriteResult{1, {}};
  }
  if (path.empty()) return WriteFailure(ENOENT);

  // What the path names now decides how it is written.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return WriteFailure(EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return WriteInPlace(path, S_ISFIFO(st.st_mode), writeBytes);
    if (!S_ISREG(st.st_mode)) return WriteFailure(ENOTSUP);  // a block device or a socket: refused
  } else if (errno != ENOENT) {
    return WriteFailure(errno);
  }

  std::string target;
  if (const int error = FollowLinks(path, target); error != 0) return WriteFailure(error);
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return WriteFailure(ENOTSUP);  // changed under us since the first look
    return WriteReplacing(target, &old, writeBytes);
  }
  if (errno != ENOENT) return WriteFailure(errno);
  return WriteReplacing(target, nullptr, writeBytes);
}
