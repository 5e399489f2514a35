/*
 * Writes small surfaces to BMP files and checks the result on disk: the bytes, the permissions,
 * the links, and what is left when a write fails. Each test works in a fresh folder from
 * BmpWriterTest and often ends by listing it, so a temporary left behind counts as a failure.
 * WriteBmp answers 1 or 0, while WriteBmpFile also gives a reason in words and the system's error
 * number. Some tests change state of the whole process (the umask, a signal's action, the file
 * size limit) and put it back right after the write, before they check the outcome.
 */
#include "writers/bmp_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "image/dib.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they look
// at the bytes.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::string& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Both read little-endian values and check no bounds, so the caller must already know that the
// file is long enough.
std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned before its shift, as 0x80 or more shifted by 24 would not
  // fit in an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Hidden names are listed too, so a temporary whose name starts with a dot would show. A folder
// that cannot be opened looks the same as an empty one.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting lets the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A picture whose every byte, padding included, tells where it came from.
Bitmap PatternedDib(int width, int height) {
  Bitmap dib = CreateDib24(width, height);
  // The values run 3, 10, 17 and so on, wrapping at 256. As 7 is odd, they repeat only after 256
  // bytes, so bytes shifted by a few places do not match.
  for (std::size_t i = 0; i < dib->ByteSize(); ++i) dib->bits[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return dib;
}

class BmpWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X's, so this must be an array of its own and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bmp_writer_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // Runs after a failed test too. rm removes links themselves and not what they point to, but it
  // needs write permission in every folder it empties.
  void TearDown() override {
    const std::string command = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

// A row is 3 * width bytes rounded up to a multiple of 4, the image is that times the height, and
// the file adds 54 bytes of headers. For 3 by 2: 9 becomes 12, then 24, then 78.
struct LayoutCase {
  const char* name;
  int width, height;
  std::uint32_t rowSize, imageSize, fileSize;
};

class BmpLayoutTest : public BmpWriterTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BmpLayoutTest, HeadersAndRowsAreThoseOfTheSurface) {
  const LayoutCase& c = GetParam();
  Bitmap dib = PatternedDib(c.width, c.height);
  // The order matters in a picture one row high: both calls then set the same pixel, and the
  // second colour is the one expected at byte 54.
  SetPixel(*dib, 0, 0, RGB(0x44, 0x55, 0x66));             // top-left
  SetPixel(*dib, 0, c.height - 1, RGB(0x11, 0x22, 0x33));  // bottom-left (the same pixel when one row high)
  ASSERT_EQ(WriteBmp(Path("out.bmp"), dib.get()), 1);

  const auto file = ReadBytes(Path("out.bmp"));
  // Fatal on a mismatch, because the checks below index into the file without looking at its
  // length.
  ASSERT_EQ(file.size(), c.fileSize);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(U32(file, 2), c.fileSize);
  EXPECT_EQ(U16(file, 6), 0u);
  EXPECT_EQ(U16(file, 8), 0u);
  // The pixels start after the 14 bytes of file header and the 40 of info header.
  EXPECT_EQ(U32(file, 10), 54u);
  EXPECT_EQ(U32(file, 14), 40u);
  EXPECT_EQ(U32(file, 18), static_cast<std::uint32_t>(c.width));
  // A positive height means that the rows are stored from the bottom up, which the row checks
  // below rely on.
  EXPECT_EQ(U32(file, 22), static_cast<std::uint32_t>(c.height));
  EXPECT_EQ(U16(file, 26), 1u);
  EXPECT_EQ(U16(file, 28), 24u);
  EXPECT_EQ(U32(file, 30), 0u);
  EXPECT_EQ(U32(file, 34), c.imageSize);
  EXPECT_EQ(U32(file, 38), 300u);
  EXPECT_EQ(U32(file, 42), 300u);
  EXPECT_EQ(U32(file, 46), 0u);
  EXPECT_EQ(U32(file, 50), 0u);

  // The first stored row is the picture's bottom row, B, G, R.
  EXPECT_EQ(file[54], 0x33);
  EXPECT_EQ(file[55], 0x22);
  EXPECT_EQ(file[56], 0x11);
  if (c.height > 1) {
    // The top row is stored last: for 3 by 2 it starts at 54 + 1 * 12 = 66.
    const std::size_t topRow = 54 + static_cast<std::size_t>(c.height - 1) * c.rowSize;
    EXPECT_EQ(file[topRow], 0x66);
    EXPECT_EQ(file[topRow + 2], 0x44);
  }
  // Every byte after the headers, padding too, is the surface's memory.
  ASSERT_EQ(dib->stride, c.rowSize);
  EXPECT_TRUE(std::equal(file.begin() + 54, file.end(), dib->bits.get()));
}

// The widths cover different paddings: 1 byte a row at width 1, 3 at width 3, and none at widths 4
// and 640.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpLayoutTest,
                         ::testing::Values(LayoutCase{"OneByOne", 1, 1, 4, 4, 58},
                                           LayoutCase{"ThreeByTwo", 3, 2, 12, 24, 78},
                                           LayoutCase{"VgaSize", 640, 480, 1920, 921600, 921654},
                                           LayoutCase{"OneByThree", 1, 3, 4, 12, 66},
                                           LayoutCase{"FourByOne", 4, 1, 12, 12, 66}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpWriterTest, EmptyPathOrNoBitmapWritesNothing) {
  Bitmap dib = CreateDib24(2, 2);
  const WriteResult empty = WriteBmpFile("", dib.get());
  EXPECT_EQ(empty.ok, 0);
  EXPECT_EQ(empty.reason, "No such file or directory");
  EXPECT_EQ(empty.error, ENOENT);
  EXPECT_EQ(WriteBmp(Path("none.bmp"), nullptr), 0);
  // A surface that has a size but was given no pixel memory must be refused like a null one.
  Surface noMemory;
  noMemory.width = 2;
  noMemory.height = 2;
  EXPECT_EQ(WriteBmp(Path("none.bmp"), &noMemory), 0);
  EXPECT_TRUE(Entries(folder_).empty());
}

// The surface holds 4 * 8 = 32 bytes where the file would take 4 * 16 = 64, so writing it would
// read past its memory. The refusal must come before a file is left in the folder.
TEST_F(BmpWriterTest, SurfaceWithFewerBytesThanTheRowsIsRefused) {
  Bitmap eightBit = CreateSurface(5, 4, 8);  // 8 bytes a row where 16 are written
  const WriteResult r = WriteBmpFile(Path("small.bmp"), eightBit.get());
  EXPECT_EQ(r.ok, 0);
  EXPECT_FALSE(r.reason.empty());
  EXPECT_EQ(r.error, 0);  // not the system's failure
  EXPECT_TRUE(Entries(folder_).empty());
}

// The expected mode is 0666 with the umask's bits taken away: 027 leaves 0640. A file left with a
// private temporary's 0600 would fail every case but Private.
struct ModeCase {
  const char* name;
  mode_t umaskValue;
  mode_t expected;
};

class NewFileModeTest : public BmpWriterTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(NewFileModeTest, NewFileGetsTheUmaskedDefault) {
  // The umask belongs to the whole process and can be read only by setting it, so the old value is
  // kept here and put back before any check can end the test.
  const mode_t before = umask(GetParam().umaskValue);
  Bitmap dib = CreateDib24(3, 3);
  const int ok = WriteBmp(Path("new.bmp"), dib.get());
  umask(before);
  ASSERT_EQ(ok, 1);
  struct stat st;
  ASSERT_EQ(stat(Path("new.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().expected);
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"new.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewFileModeTest,
                         ::testing::Values(ModeCase{"Usual", 022, 0644}, ModeCase{"Private", 077, 0600},
                                           ModeCase{"None", 0, 0666}, ModeCase{"GroupKept", 027, 0640}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpWriterTest, ReplacedFileKeepsItsPermissionsAndGetsTheNewBytes) {
  WriteText(Path("old.bmp"), "old contents");
  // 0604 is not what a usual umask makes of 0666, so finding it afterwards shows that the mode
  // came from the old file.
  ASSERT_EQ(chmod(Path("old.bmp").c_str(), 0604), 0);
  Bitmap dib = PatternedDib(2, 2);
  ASSERT_EQ(WriteBmp(Path("old.bmp"), dib.get()), 1);
  struct stat st;
  ASSERT_EQ(stat(Path("old.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // Two pixels take 6 bytes, padded to 8, and two rows make 16.
  EXPECT_EQ(ReadBytes(Path("old.bmp")).size(), 54u + 16u);
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"old.bmp"});
}

TEST_F(BmpWriterTest, LinkStaysALinkAndItsFileIsReplaced) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  WriteText(Path("real/picture.bmp"), "old");
  ASSERT_EQ(symlink("real/picture.bmp", Path("link.bmp").c_str()), 0);
  Bitmap dib = CreateDib24(1, 1);
  ASSERT_EQ(WriteBmp(Path("link.bmp"), dib.get()), 1);

  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the picture file.
  ASSERT_EQ(lstat(Path("link.bmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(Path("real/picture.bmp")).size(), 58u);
  EXPECT_EQ(Entries(Path("real")), std::vector<std::string>{"picture.bmp"});
}

// Each relative target counts from the folder of the link that holds it. Both links must survive
// the write, with the new file made at the end of the chain.
TEST_F(BmpWriterTest, DanglingLinkCreatesTheFileItPointsTo) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("hop.bmp", Path("link.bmp").c_str()), 0);          // link -> hop (relative, same folder)
  ASSERT_EQ(symlink("real/new.bmp", Path("hop.bmp").c_str()), 0);      // hop -> real/new.bmp, not there yet
  Bitmap dib = CreateDib24(1, 1);
  ASSERT_EQ(WriteBmp(Path("link.bmp"), dib.get()), 1);
  struct stat st;
  ASSERT_EQ(lstat(Path("hop.bmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(Path("real/new.bmp")).size(), 58u);
}

// The two links point at each other, so following them reaches no file; the writer has to give up
// with ELOOP and leave both in place.
TEST_F(BmpWriterTest, LinkLoopIsRefused) {
  ASSERT_EQ(symlink("b.bmp", Path("a.bmp").c_str()), 0);
  ASSERT_EQ(symlink("a.bmp", Path("b.bmp").c_str()), 0);
  Bitmap dib = CreateDib24(1, 1);
  const WriteResult r = WriteBmpFile(Path("a.bmp"), dib.get());
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "Too many levels of symbolic links");
  EXPECT_EQ(r.error, ELOOP);
  EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// Renaming a temporary over a device would turn it into a regular file, which the S_ISCHR checks
// would notice. /dev/full fails each write with ENOSPC, so it also shows that a write error in
// place is reported.
TEST_F(BmpWriterTest, DeviceIsWrittenInPlaceNeverReplaced) {
  Bitmap dib = CreateDib24(4, 4);
  EXPECT_EQ(WriteBmp("/dev/null", dib.get()), 1);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const WriteResult full = WriteBmpFile("/dev/full", dib.get());
  EXPECT_EQ(full.ok, 0);
  EXPECT_EQ(full.reason, "No space left on device");
  EXPECT_EQ(full.error, ENOSPC);
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(BmpWriterTest, PipeIsWrittenInPlace) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Bitmap dib = CreateDib24(1, 1);  // 58 bytes fit in the pipe's buffer
  // This path leads to the pipe's write end, so the writer opens a pipe by name although it has no
  // name in a folder.
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  const int ok = WriteBmp(path, dib.get());
  // Closed before the read: if nothing was written, the read then returns 0 at once instead of
  // waiting for this end.
  close(fds[1]);
  // Larger than the 58 bytes expected, so surplus bytes would show in the count.
  std::vector<std::uint8_t> got(100);
  const ssize_t n = read(fds[0], got.data(), got.size());
  close(fds[0]);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(n, 58);
  EXPECT_EQ(got[0], 'B');
}

// Before the pipe rule, the open waited for a reader; the alarm turns that
// wait into a failed open, so the test fails instead of hanging.
class AlarmGuard {
 public:
  explicit AlarmGuard(unsigned seconds) {
    struct sigaction wake {};
    // The handler does nothing but has to exist, as the default action of SIGALRM ends the
    // process.
    wake.sa_handler = [](int) {};
    sigaction(SIGALRM, &wake, &previous_);  // no SA_RESTART: a blocked open returns EINTR
    alarm(seconds);
  }
  ~AlarmGuard() {
    // The alarm is cancelled before the old action returns; the other way round, a late alarm
    // could still end the process.
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

TEST_F(BmpWriterTest, NamedPipeWithoutAReaderFailsAtOnce) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  Bitmap dib = CreateDib24(2, 2);
  WriteResult r;
  {
    // The block ends the guard right after the write, so the alarm covers that call alone.
    AlarmGuard guard(5);
    r = WriteBmpFile(Path("pipe"), dib.get());
  }
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "no program is reading the pipe");
  EXPECT_EQ(r.error, ENXIO);  // what opening the pipe without waiting said
  struct stat st;
  ASSERT_EQ(stat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // written in place or not at all, never replaced
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"pipe"});
}

// The picture is many times the pipe's buffer and the reader starts late, so
// the writer must wait for it: a pipe left non-blocking would fail with EAGAIN.
TEST_F(BmpWriterTest, NamedPipeWithAReaderGetsEveryByte) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // Opening a named pipe for reading normally waits for a writer, and here the writer starts later
  // on this same thread. The read end must be open first, or the writer would find no reader.
  const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Bitmap dib = PatternedDib(300, 300);  // 270 054 bytes
  std::vector<std::uint8_t> got;
  std::thread drain([&] {
    usleep(200 * 1000);
    const int flags = fcntl(reader, F_GETFL);
    // Back to waiting reads: otherwise an empty pipe would give -1 with EAGAIN, which the loop
    // below takes for the end.
    fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    std::uint8_t buffer[8192];
    for (;;) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n <= 0) break;  // 0 once the writer has closed its end
      got.insert(got.end(), buffer, buffer + n);
    }
  });
  WriteResult r;
  {
    AlarmGuard guard(10);
    r = WriteBmpFile(Path("pipe"), dib.get());
  }
  // Joined before got is looked at, since the thread fills it, and before the descriptor it reads
  // from is closed.
  drain.join();
  close(reader);
  EXPECT_EQ(r.ok, 1) << r.reason;
  ASSERT_EQ(got.size(), 54u + 270000u);
  EXPECT_EQ(got[0], 'B');
  EXPECT_TRUE(std::equal(got.begin() + 54, got.end(), dib->bits.get()));
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"pipe"});
}

// The reader takes a few bytes and goes: the write fails with the pipe's
// reason, and the program lives on (SIGPIPE would have ended it).
TEST_F(BmpWriterTest, NamedPipeWhoseReaderQuitsFailsAsABrokenPipe) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Bitmap dib = PatternedDib(300, 300);  // far more than the pipe holds
  std::thread quitter([reader] {
    usleep(100 * 1000);
    std::uint8_t buffer[100];
    [[maybe_unused]] const ssize_t n = read(reader, buffer, sizeof buffer);
    // This closes the one read end, so the writer, still holding most of its 270 054 bytes, gets
    // EPIPE from then on.
    close(reader);
  });
  WriteResult r;
  {
    AlarmGuard guard(10);
    r = WriteBmpFile(Path("pipe"), dib.get());
  }
  quitter.join();
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "Broken pipe");
  EXPECT_EQ(r.error, EPIPE);
  // A SIGPIPE that was blocked during the write, and not taken away afterwards, would still be
  // pending here and strike once unblocked.
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // nothing left to end the program later
}

struct BadTargetCase {
  const char* name;
  const char* relativePath;
  const char* reason;
  int error;
};

class BadTargetTest : public BmpWriterTest, public ::testing::WithParamInterface<BadTargetCase> {};

// Every case starts with the same file and folder, and both must be unchanged afterwards, with no
// temporary beside them or in the folder.
TEST_P(BadTargetTest, FailsWithTheSystemsReasonAndLeavesNothing) {
  WriteText(Path("plain.txt"), "not a folder");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  Bitmap dib = CreateDib24(2, 2);
  const WriteResult r = WriteBmpFile(Path(GetParam().relativePath), dib.get());
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, GetParam().reason);
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"folder", "plain.txt"}));
  EXPECT_TRUE(Entries(Path("folder")).empty());
  EXPECT_EQ(ReadText(Path("plain.txt")), "not a folder");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, BadTargetTest,
    ::testing::Values(BadTargetCase{"MissingFolder", "missing/out.bmp", "No such file or directory", ENOENT},
                      BadTargetCase{"UnderARegularFile", "plain.txt/out.bmp", "Not a directory", ENOTDIR},
                      BadTargetCase{"AFolder", "folder", "Is a directory", EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpWriterTest, ReadOnlyFolderRefusesEvenAWritableFile) {
  // Root may write in a folder of mode 0555, so the expected refusal would not come.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  ASSERT_EQ(mkdir(Path("locked").c_str(), 0755), 0);
  WriteText(Path("locked/out.bmp"), "keep me");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
  Bitmap dib = CreateDib24(2, 2);
  const WriteResult r = WriteBmpFile(Path("locked/out.bmp"), dib.get());
  // Write permission returns before the checks, so that TearDown can empty the folder.
  chmod(Path("locked").c_str(), 0755);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "Permission denied");
  EXPECT_EQ(r.error, EACCES);
  EXPECT_EQ(ReadText(Path("locked/out.bmp")), "keep me");
  EXPECT_EQ(Entries(Path("locked")), std::vector<std::string>{"out.bmp"});
}

// The file size limit makes the write itself fail halfway, as a full disk would.
TEST_F(BmpWriterTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  WriteText(Path("out.bmp"), "the user's picture");
  Bitmap dib = PatternedDib(640, 480);

  struct sigaction ignore {}, previousAction {};
  ignore.sa_handler = SIG_IGN;
  // The default action of SIGXFSZ ends the process; when it is ignored, the write past the limit
  // fails with EFBIG instead.
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
  rlimit previousLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  rlimit small = previousLimit;
  // Only the soft limit goes down, so it can be raised again without privileges. The picture needs
  // 921 654 bytes, far beyond 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const WriteResult r = WriteBmpFile(Path("out.bmp"), dib.get());
  setrlimit(RLIMIT_FSIZE, &previousLimit);
  sigaction(SIGXFSZ, &previousAction, nullptr);

  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "File too large");
  EXPECT_EQ(r.error, EFBIG);
  // The old picture must be intact although the write had already begun, which rules out writing
  // straight into it.
  EXPECT_EQ(ReadText(Path("out.bmp")), "the user's picture");
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"out.bmp"});
}

TEST_F(BmpWriterTest, LongNameStillGetsATemporaryBesideIt) {
  // A temporary named by adding anything to this name would pass 255 bytes and be refused by the
  // system, so its name has to be formed another way.
  const std::string name = std::string(251, 'n') + ".bmp";  // 255 bytes, the longest a name can be
  Bitmap dib = CreateDib24(1, 1);
  ASSERT_EQ(WriteBmp(Path(name), dib.get()), 1);
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{name});
}

}  // namespace
