#include "app/bmp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint32_t kPixelsPerMetre = 300;
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit

std::string ErrnoText(int error) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in buffer.
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

WriteResult Failed(int error) { return WriteResult{0, ErrnoText(error)}; }

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint8_t, kHeadersSize> BmpHeaders(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t imageSize) {
  std::array<std::uint8_t, kHeadersSize> h{};
  std::uint8_t* p = h.data();
  // File header.
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, imageSize + static_cast<std::uint32_t>(kHeadersSize));
  PutU16(p + 6, 0);
  PutU16(p + 8, 0);
  PutU32(p + 10, static_cast<std::uint32_t>(kHeadersSize));
  // Information header.
  PutU32(p + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
  PutU32(p + 18, width);
  PutU32(p + 22, height);  // positive: rows bottom-up
  PutU16(p + 26, 1);
  PutU16(p + 28, 24);  // always 24, whatever the surface says
  PutU32(p + 30, 0);   // BI_RGB
  PutU32(p + 34, imageSize);
  PutU32(p + 38, kPixelsPerMetre);
  PutU32(p + 42, kPixelsPerMetre);
  PutU32(p + 46, 0);
  PutU32(p + 50, 0);
  return h;
}

// Writes the headers and the pixels with as few calls as the system allows
// (one writev for a picture of up to 2 GiB). With startWriteback the bytes go
// in steps of 4 MiB, each handed to the disk at once (sync_file_range), so
// that the flush which follows finds most of the file already on its way.
// 0 when every byte went out, else the errno of the failure.
int WriteAll(int fd, const std::array<std::uint8_t, kHeadersSize>& headers, const std::uint8_t* pixels,
             std::size_t imageSize, bool startWriteback) {
  constexpr std::size_t kWritebackStep = std::size_t{4} << 20;
  iovec pieces[2] = {{const_cast<std::uint8_t*>(headers.data()), headers.size()},
                     {const_cast<std::uint8_t*>(pixels), imageSize}};
  iovec* next = pieces;
  int count = imageSize ? 2 : 1;
  off_t written = 0;
  while (count > 0) {
    iovec call[2];
    int callCount = 0;
    std::size_t budget = startWriteback ? kWritebackStep : SIZE_MAX;
    for (int k = 0; k < count && budget > 0; ++k) {
      const std::size_t length = std::min(next[k].iov_len, budget);
      call[callCount++] = {next[k].iov_base, length};
      budget -= length;
    }
    const ssize_t n = ::writev(fd, call, callCount);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no error: never loop forever
    // Only a hint: the flush after it is what makes the file safe.
    if (startWriteback) ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
    for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t take = std::min(left, next->iov_len);
      next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + take;
      next->iov_len -= take;
      left -= take;
      if (next->iov_len == 0) ++next, --count;
    }
  }
  return 0;
}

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

// A device or a pipe: written where it is, as a shell redirection would.
WriteResult WriteInPlace(const std::string& path, const std::array<std::uint8_t, kHeadersSize>& headers,
                         const std::uint8_t* pixels, std::size_t imageSize) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(errno);
  int error = WriteAll(fd, headers, pixels, imageSize, false);
  error = CloseChecked(fd, error);
  if (error != 0) return Failed(error);
  return WriteResult{1, {}};
}

// Everything written to a temporary file and closed, then renamed over the
// target; on failure the temporary file goes and the target stays. A file
// that replaces another is flushed to the disk before the rename, so that a
// crash cannot leave the old picture replaced by a file not yet written.
WriteResult WriteReplacing(const std::string& target, const struct stat* replaced,
                           const std::array<std::uint8_t, kHeadersSize>& headers, const std::uint8_t* pixels,
                           std::size_t imageSize) {
  // A replacement starts private and takes the old file's mode once its owner
  // is set; a new file is created as any new file is, so the umask and a
  // folder's default permissions apply.
  std::string tempPath;
  const int fd = CreateTemporary(target, replaced ? 0600 : 0666, tempPath);
  if (fd < 0) return Failed(errno);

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
  if (error == 0) error = WriteAll(fd, headers, pixels, imageSize, replaced != nullptr);
  if (error == 0 && replaced && ::fsync(fd) != 0) error = errno;
  error = CloseChecked(fd, error);
  if (error == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tempPath.c_str());
    return Failed(error);
  }
  return WriteResult{1, {}};
}

}  // namespace

WriteResult WriteBmpFile(const std::string& path, const Surface* bitmap) {
  if (path.empty()) return Failed(ENOENT);
  if (!bitmap || !bitmap->bits || bitmap->width <= 0 || bitmap->height <= 0) {
    return WriteResult{0, "No picture to write"};
  }

  const std::uint64_t width = static_cast<std::uint64_t>(bitmap->width);
  const std::uint64_t height = static_cast<std::uint64_t>(bitmap->height);
  const std::uint64_t rowSize = ((24 * width + 31) / 8) & ~std::uint64_t{3};
  const std::uint64_t imageSize = rowSize * height;
  // The file size field has 32 bits.
  if (imageSize > UINT32_MAX - kHeadersSize) return Failed(EFBIG);
  // The rows are copied from the surface's memory; never read past it.
  if (bitmap->ByteSize() < imageSize) return WriteResult{0, "Not a 24-bit picture"};

  const auto headers =
      BmpHeaders(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                 static_cast<std::uint32_t>(imageSize));
  const std::uint8_t* pixels = bitmap->bits.get();
  const std::size_t size = static_cast<std::size_t>(imageSize);

  // What the path names now decides how it is written.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return WriteInPlace(path, headers, pixels, size);
    if (!S_ISREG(st.st_mode)) return Failed(ENOTSUP);  // a block device or a socket: refused
  } else if (errno != ENOENT) {
    return Failed(errno);
  }

  std::string target;
  if (const int error = FollowLinks(path, target); error != 0) return Failed(error);
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return Failed(ENOTSUP);  // changed under us since the first look
    return WriteReplacing(target, &old, headers, pixels, size);
  }
  if (errno != ENOENT) return Failed(errno);
  return WriteReplacing(target, nullptr, headers, pixels, size);
}

int WriteBmp(const std::string& path, const Surface* bitmap) { return WriteBmpFile(path, bitmap).ok; }
