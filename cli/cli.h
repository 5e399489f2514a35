// swirlwarp-cli: converts picture files with the same readers, engine and BMP
// writer as the window's Save, so a picture converted here and one saved from
// the window are byte for byte the same.
//
// The pieces are plain functions so that the tests can drive them: parsing the
// command line, naming the outputs, planning a batch (which inputs may be
// written where) and running it.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "convert/engines.h"
#include "formats/formats.h"
#include "vocabulary/vocabulary.h"

inline constexpr const char* kProgramName = "swirlwarp-cli";
// -o's name for the standard output.
inline constexpr const char* kStandardOutputName = "-";

// Exit status of the program.
inline constexpr int kExitAllWritten = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// The declared controls' settings (vocabulary/vocabulary.h): the engines'
// options as the engines take them, -c, -f and -z in convert; general set by
// -q or any control of the general engine, which then runs instead of the
// exact one (for a conversion other than none) with the controls in warp, its
// direction and zoom following convert; -F in format (empty: by -o's
// extension, else bmp) and --jpeg-quality in write. Then the CLI's own.
struct CliOptions : vocabulary::Settings {
  std::string output;               // -o; empty: each output beside its input
  std::vector<std::string> inputs;  // in the order given
};

enum class CliAction { Convert, Help, Version, UsageError };

struct ParsedCommandLine {
  CliAction action = CliAction::Convert;
  CliOptions options;
  std::string error;  // UsageError: what was wrong, one line
};

// Parses the arguments that follow the program's name. Short options may be
// grouped (-zc rect-to-polar) and take their value attached or as the next
// argument; long ones take it as --opt=value or the next argument; "--" ends
// the options.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help: each option's from its declaration; the written formats and the
// readable extensions from the table of formats.
std::string UsageText(FormatTable formats = PictureFormats());
std::string VersionText();

// "none", "rect-to-polar", "polar-to-rect": the conversion's name.
const char* ConversionName(Conversion conversion);

// Output naming. The stem of a name is the text before its last full stop, as
// the extension is the text after it; extension is the output format's.
std::string DefaultOutputPath(const std::string& input, Conversion conversion,
                              const std::string& extension = "bmp");  // dir/NAME-CONVERSION.bmp
std::string OutputInFolder(const std::string& input, const std::string& folder,
                           const std::string& extension = "bmp");  // folder/NAME.bmp
std::string WithDefaultExtension(const std::string& path,
                                 const std::string& extension = "bmp");  // + ".bmp" when it has none

// One input of a batch and what becomes of it.
struct PlannedJob {
  std::string input;
  std::string output;
  std::string outputKey;  // the output as the file system resolves it
  std::string refusal;    // non-empty: not converted, and why (a whole message line)
  const PictureFormat* format = nullptr;  // what is written
};

struct BatchPlan {
  int ok = 0;          // 0: a usage error, see error
  std::string error;
  std::vector<PlannedJob> jobs;
};

// Chooses the output format (-F, else the extension of the file -o names when
// we write that format, else BMP; -F and such an extension must agree) and
// names every output with its extension: beside its input, or in the folder -o
// names, or the file -o names (an existing file or device keeps its name; a
// new name without an extension gets the format's, as the save dialog adds
// its default extension).
// Refuses an input whose output would replace one of the inputs. Paths are
// compared as the file system resolves them (links, "./", "..").
BatchPlan PlanBatch(const CliOptions& options);

// The outputs written so far in a batch. An output is claimed when it is
// written, so an input that fails leaves its output to the next input that
// names it; one written is never written again by the same batch.
class OutputClaims {
 public:
  // Empty when job may write its output, else the message line.
  std::string RefusalFor(const PlannedJob& job) const;
  void Claim(const PlannedJob& job);

 private:
  std::map<std::string, std::string> writtenBy_;  // output key -> the input that wrote it
};

// The progress line for input index (0-based) of total, cut to columns.
std::string ProgressLine(std::size_t index, std::size_t total, const std::string& name, std::size_t columns);

// Runs the whole program; returns the exit status. Messages go to err; a
// progress line goes there too when err is a terminal and there are several
// inputs.
int RunCli(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);
