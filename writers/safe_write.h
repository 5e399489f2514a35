// The safe write that every output file goes through, whatever its format.
//
// The bytes go to a temporary file in the target's folder, which is closed and
// then renamed over the target, so a failure at any point leaves an existing
// file exactly as it was and no temporary behind. When an existing file is
// replaced, the new one is flushed to the disk (fsync) before the rename, so
// that not even a system crash can cost the old picture without the new one
// in its place. A brand-new target has no old data to protect, so it is not
// flushed: the system writes it back in its own time, and a crash in the
// seconds after may leave it empty or short, as any freshly written file (the
// flush would double the time of a large write). A new file gets the
// permissions any new file gets (0666 less the umask); a replaced file keeps
// its permissions (and, where allowed, its owner). A symbolic link keeps
// pointing where it did: the file it points to is the one replaced. A target
// that is not a regular file (a character device such as /dev/null, a pipe) is
// written in place, never replaced; a folder or a block device is refused.
//
// A named pipe is opened without waiting: with no program reading it the write
// fails at once ("no program is reading the pipe") instead of hanging until
// one comes. A reader that opens the pipe and then stops reading can still
// hold the write up, as it would any program's; one that closes the pipe
// half-way makes the write fail ("Broken pipe"), never ends the program.
//
// Because the temporary file must live in the target's folder (a rename
// cannot cross file systems), a writable file in a read-only folder can no
// longer be replaced: the write fails with "Permission denied".
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct WriteResult {
  int ok = 0;          // 1: the whole file was written
  std::string reason;  // why not, when ok is 0: the system's error text, e.g. "Permission denied"
  int error = 0;       // the errno behind reason when the system failed, else 0
};

// The reason of a save onto a named pipe that nobody reads (error ENXIO).
inline constexpr const char* kNoPipeReader = "no program is reading the pipe";

// Writes the whole file to fd; 0, or the errno of the failure. startWriteback
// is set when the file replaces another and will be flushed: pass it on to
// WriteAllBytes so that the flush finds most of the file already on its way.
using WriteBytesFunction = std::function<int(int fd, bool startWriteback)>;

// Writes the file at path with writeBytes, as described above.
WriteResult WriteFileSafely(const std::string& path, const WriteBytesFunction& writeBytes);

// While it lives, every WriteFileSafely on this thread writes to fd in place,
// whatever its path: no temporary file, no rename, and fd stays open. For a
// file the program was handed open, as the CLI's "-o -" is standard output.
class WriteToOpenFileScope {
 public:
  explicit WriteToOpenFileScope(int fd) noexcept;
  ~WriteToOpenFileScope();
  WriteToOpenFileScope(const WriteToOpenFileScope&) = delete;
  WriteToOpenFileScope& operator=(const WriteToOpenFileScope&) = delete;

 private:
  int previous_;
};

// One piece of a file held in memory.
struct ByteRange {
  const void* data;
  std::size_t size;
};

// Writes every byte of the pieces, in order, with as few calls as the system
// allows, going on after interruptions. With startWriteback the bytes go in
// steps of 4 MiB, each handed to the disk at once. 0, or the errno of the failure.
int WriteAllBytes(int fd, const ByteRange* pieces, std::size_t count, bool startWriteback);
int WriteAllBytes(int fd, const void* data, std::size_t size, bool startWriteback);

// The system's text for an errno value, e.g. "No space left on device".
std::string ErrnoText(int error);

// A failure of the system's: error and its text.
WriteResult WriteFailure(int error);
