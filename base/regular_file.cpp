#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Refuse(const char** why, const char* text) {
  if (why) *why = text;
  return 0;
}

}  // namespace

RegularFile::~RegularFile() { Close(); }

void RegularFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

int RegularFile::Open(const char* path, const char** why, std::uint64_t maxBytes) noexcept {
  Close();
  if (!path) return Refuse(why, "no file name");
  struct stat info {};
  // Without waiting (a FIFO would wait for a writer) and without taking a
  // terminal; what was opened is then looked at. One name lookup: a load of
  // a small picture costs little more than its system calls.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // What could not be opened may be no file at all (a socket, a folder or
    // a device one may not read): then that is the reason.
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return Refuse(why, "not a regular file");
    return Refuse(why, "cannot open the file");
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Refuse(why, "not a regular file");
  }
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return Refuse(why, "file too large (4 GiB or more)");
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return 1;
}
