// Shared pieces of the command-line tests: a scratch folder, picture files
// built byte by byte, and a way to run the real program and keep what it said.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace clitest {

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
inline std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A colour for every pixel that tells where it is, so that a mapping that
// moves pixels shows.
inline void PatternPixel(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  r = static_cast<std::uint8_t>(x * 9 + y);
  g = static_cast<std::uint8_t>(y * 5 + 40);
  b = static_cast<std::uint8_t>((x ^ y) * 3);
}

// Uncompressed 24-bit TGA, rows stored top first (descriptor 0x20).
inline std::vector<std::uint8_t> TgaFile(int width, int height) {
  std::vector<std::uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                                 static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8),
                                 24, 0x20};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t r, g, b;
      PatternPixel(x, y, r, g, b);
      f.insert(f.end(), {b, g, r});
    }
  }
  return f;
}

// Run-length TGA whose one run packet claims more pixels than the picture has.
inline std::vector<std::uint8_t> OverflowingTgaFile() {
  return {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20, 0x84, 1, 2, 3};
}

// Binary PPM (P6).
inline std::vector<std::uint8_t> PpmFile(int width, int height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> f(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t r, g, b;
      PatternPixel(x, y, r, g, b);
      f.insert(f.end(), {r, g, b});
    }
  }
  return f;
}

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct RunSettings {
  std::string folder;       // working folder of the program
  long fileSizeLimit = -1;  // RLIMIT_FSIZE for the program, -1 for none
  int standardOutput = -1;  // the program's standard output, when not the kept file
  unsigned timeLimit = 0;   // seconds before the program is stopped (it then did not exit normally); 0: none
};

// Runs the real swirlwarp-cli with arguments; its output streams are files
// outside the working folder, so they never show up in its listing.
inline RunResult RunProgram(const std::vector<std::string>& arguments, const RunSettings& settings) {
  char pattern[] = "/tmp/cli_test_streams.XXXXXX";
  if (!mkdtemp(pattern)) return {};
  const std::string streams = pattern;
  const std::string outPath = streams + "/out", errPath = streams + "/err";

  const pid_t child = fork();
  if (child == 0) {
    if (!settings.folder.empty() && chdir(settings.folder.c_str()) != 0) _exit(126);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(settings.standardOutput >= 0 ? settings.standardOutput : out, 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(126);
    }
    if (settings.timeLimit > 0) alarm(settings.timeLimit);  // kept across exec; SIGALRM ends the program
    if (settings.fileSizeLimit >= 0) {
      // Ignored, so that a write past the limit fails with EFBIG instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(settings.fileSizeLimit), static_cast<rlim_t>(settings.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv;
    std::string program = SWIRLWARP_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  const std::string command = "rm -rf '" + streams + "'";
  if (std::system(command.c_str()) != 0) result.status = -1;
  return result;
}

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cli_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    chmod(folder_.c_str(), 0755);
    const std::string command = "chmod -R u+w '" + folder_ + "' && rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  RunResult Run(const std::vector<std::string>& arguments, long fileSizeLimit = -1) const {
    return RunProgram(arguments, RunSettings{folder_, fileSizeLimit});
  }

  std::string folder_;
};

}  // namespace clitest
