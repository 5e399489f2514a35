// The one way a picture file is opened for reading: opened without waiting
// (a FIFO would wait for a writer) and then looked at, so that what was
// really opened is what is judged (a folder or a FIFO is no picture). Files
// of 4 GiB or more are refused unless the caller reads only what the picture
// needs: a reader that takes the whole file has 32-bit sizes and offsets.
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
  RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1, other.size_ = 0; }
  RegularFile& operator=(RegularFile&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_, size_ = other.size_;
      other.fd_ = -1, other.size_ = 0;
    }
    return *this;
  }

  // The size limits Open can apply.
  static constexpr std::uint64_t kAnySize = ~std::uint64_t{0};

  // 1 when path is a regular file of at most maxBytes, now open; else 0 with
  // why set to "no file name", "cannot open the file", "not a regular file"
  // or "file too large (4 GiB or more)". A reader that reads only what the
  // picture needs opens files of any size.
  int Open(const char* path, const char** why, std::uint64_t maxBytes = kMaxFileBytes) noexcept;
  void Close() noexcept;

  int fd() const noexcept { return fd_; }
  std::uint64_t size() const noexcept { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
