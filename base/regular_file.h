// The one way a picture file is opened for reading: looked at first (opening
// a FIFO would wait for a writer, and a folder is no picture), opened without
// waiting should the name have been swapped for a FIFO since, and what was
// really opened checked again. Files of 4 GiB or more are refused: every
// format's sizes and offsets have 32 bits.
#pragma once

#include <cstdint>

// The largest file a reader takes.
inline constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFull;

// An open regular file; the descriptor closes with it.
class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // 1 when path is a regular file under kMaxFileBytes, now open; else 0 with
  // why set to "no file name", "cannot open the file", "not a regular file"
  // or "file too large (4 GiB or more)".
  int Open(const char* path, const char** why) noexcept;

  int fd() const noexcept { return fd_; }
  std::uint64_t size() const noexcept { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
