/*
 * Turns a list of command line arguments into converted picture files and an exit status. RunCli
 * drives it: ParseCommandLine fills the options or an error, PlanBatch settles the format and an
 * output path for each input before any file is written, then ConvertOne handles the jobs one
 * after another. A step reports by returning a message, and an empty string means success, so one
 * failed picture does not stop the rest. Two checks keep outputs apart: the plan refuses a job
 * whose output is one of the inputs, and OutputClaims refuses an output already written in this
 * run. The help text is built from the same option tables the parser looks names up in.
 */
#include "cli/cli.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "base/split_over_threads.h"
#include "convert/engines.h"
#include "image/dib.h"
#include "image/image.h"
#include "formats/formats.h"
#include "formats/messages.h"
#include "vocabulary/vocabulary.h"
#include "writers/safe_write.h"

#ifndef SWIRLWARP_VERSION
// A build that defines no version still compiles, and --version then prints this word after the
// program's name.
#define SWIRLWARP_VERSION "unknown"
#endif

namespace {

using vocabulary::Control;
using vocabulary::Kind;
using vocabulary::Value;

// Without a slash the whole path is the name; a path that ends in a slash gives an empty name.
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part with its trailing separator, or empty.
std::string FolderPartOf(const std::string& path) {
  // "a/b.png" gives "a/" and "b.png" gives an empty string, so this part and NameOf joined make up
  // the path again.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar". Pass a bare name, since a dot in a folder's
// name would be taken for the extension's; the callers here apply NameOf first.
std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as no folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something that is there and is not a folder: a file, a device, a pipe.
bool ExistsAsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// One spelling for every way of naming a file: the resolved path when it
// exists, else its resolved folder and its name, else the path as given.
std::string PathKey(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it has to be released with free
  // once it is copied.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string key = real;
    std::free(real);
    return key;
  }
  // An output normally does not exist yet, so its folder is resolved instead. With the working
  // directory /w, both "x.bmp" and "./x.bmp" become "/w/x.bmp", which lets PlanBatch and
  // OutputClaims compare them as equal strings.
  const std::string folder = FolderPartOf(path);
  if (char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr)) {
    std::string key = real;
    std::free(real);
    // realpath leaves no slash at the end except for the root itself, where adding one would give
    // "//name" and a key that matches nothing.
    if (key.back() != '/') key += '/';
    return key + NameOf(path);
  }
  return path;
}

// Starts from a fresh result, so options read before the error are dropped and the caller gets
// just the action and the message.
ParsedCommandLine UsageError(std::string error) {
  ParsedCommandLine parsed;
  parsed.action = CliAction::UsageError;
  parsed.error = std::move(error);
  return parsed;
}

// The CLI's own options, beside the declared controls.
enum class Own { Output, Help, Version };

// A null metavar is what makes Option::TakesValue answer no, so it decides the parsing as well as
// the help line.
struct OwnOption {
  Own id;
  char shortName;       // 0: long form only
  const char* longName;
  const char* metavar;  // null: a flag
  const char* help;     // as a control's help
};

// A new entry needs an id in Own, a case in Apply and a place in UsageText, which names these
// options one by one.
constexpr OwnOption kOwnOptions[] = {
    {Own::Output, 'o', "output", "PATH",
     "with one input: the output file, or an existing folder\n"
     "to write NAME.bmp into; with several: an existing folder.\n"
     "Without it, NAME-MODE.bmp is written beside each input.\n"
     "A new name without an extension gets \".bmp\".\n"
     "\"-\": the standard output (one input, not a terminal)."},
    {Own::Help, 'h', "help", nullptr, "show this help and exit"},
    {Own::Version, 0, "version", nullptr, "show the version and exit"},
};

const OwnOption& OwnOptionOf(Own id) {
  for (const OwnOption& o : kOwnOptions) {
    if (o.id == id) return o;
  }
  // Each id has its entry in the table, so this line only gives the function a result on every
  // path.
  return kOwnOptions[0];
}

// An option of the command line: one of the declared controls, or the CLI's own.
struct Option {
  // At most one of the two pointers is set. Both null means the name or letter is unknown, and
  // callers must test for that before TakesValue, which would otherwise follow a null pointer.
  const Control* control = nullptr;
  const OwnOption* own = nullptr;

  explicit operator bool() const { return control || own; }
  bool TakesValue() const { return control ? control->kind != Kind::Flag : own->metavar != nullptr; }
};

// The declared controls are searched before the CLI's own options, so a control that took the name
// "output" would hide the one here. OptionLettered keeps the same order.
Option OptionNamed(const std::string& longName) {
  if (const Control* c = vocabulary::ControlNamed(longName)) return {c, nullptr};
  for (const OwnOption& o : kOwnOptions) {
    if (longName == o.longName) return {nullptr, &o};
  }
  return {};
}

Option OptionLettered(char letter) {
  for (const Control& c : vocabulary::Controls()) {
    // Options with no letter hold 0 here, so 0 is excluded before comparing and can never count as
    // a match.
    if (c.shortName != 0 && c.shortName == letter) return {&c, nullptr};
  }
  for (const OwnOption& o : kOwnOptions) {
    if (o.shortName != 0 && o.shortName == letter) return {nullptr, &o};
  }
  return {};
}

// The values of the options as the user wrote them, by long name, for the
// checks across options to name them.
using GivenValues = std::map<std::string, std::string>;

// Applies one option; an empty result means it was fine.
std::string Apply(const Option& option, const std::string& shownName, const std::string& text,
                  ParsedCommandLine& parsed, bool& help, bool& version, GivenValues& given) {
  CliOptions& o = parsed.options;
  if (option.own) {
    switch (option.own->id) {
      case Own::Output:
        // Catches "--output=" and -o with an empty argument. An empty output path means "beside
        // each input" to PlanBatch, so letting it through would quietly change where the files go.
        if (text.empty()) return "empty path for " + shownName;
        o.output = text;
        return {};
      case Own::Help:
        help = true;
        return {};
      case Own::Version:
        version = true;
        return {};
    }
    return {};
  }
  const Control& control = *option.control;
  // The group alone switches the general engine on, before the value is read. If the value then
  // turns out bad, the whole parse ends in a usage error and the flag goes with it.
  if (vocabulary::AsksForGeneralEngine(control.group)) o.general = true;
  Value value;
  if (std::string e = vocabulary::ParseValue(control, text, shownName, value); !e.empty()) return e;
  control.set(o, value);
  // Assigning replaces an earlier text, so when an option is repeated the check across options
  // quotes the last value written.
  given[control.longName] = text;
  return {};
}

// The checks between the general engine's options that need no picture;
// those against the picture's size are made for each input.
std::string CheckGeneral(warp::WarpOptions& w, const GivenValues& given) {
  // Runs after the whole command line is read, because the two radii may come in either order. An
  // option the user did not give is passed as an empty text.
  const auto radius = given.find("radius"), inner = given.find("inner-radius");
  return vocabulary::CheckRadii(w, radius == given.end() ? std::string() : radius->second,
                                inner == given.end() ? std::string() : inner->second);
}

// The reason of a failed step in brackets after the window's text.
std::string WithReason(const std::string& name, const char* text, const std::string& reason) {
  // For a missing input this gives "a.png: ", the text, then " (No such file or directory)". An
  // empty reason leaves the brackets out.
  std::string line = name + ": " + text;
  if (!reason.empty()) line += " (" + reason + ")";
  return line;
}

// Whether the general engine may run on the file's own samples: it
// re-maps, no smoothing filter (8-bit RGB only) and no --depth 8.
bool MayKeepDepth(const CliOptions& cli) {
  return UsesGeneralEngine(cli) && cli.convert.filter == Filter::None && cli.depth != 8;
}

// A picture at its own samples re-mapped and written in what the output's
// format keeps of it, as the window's High quality Save writes it.
std::string ConvertSamplesOne(const PlannedJob& job, const CliOptions& cli, SamplePicture& source) {
  // The output format decides how many channels survive. Dropping them before the warp, not after,
  // means the engine does not re-map samples that would be thrown away.
  const SampleLayout layout = LayoutToConvertFor(*job.format, source.Type(), source.Channels());
  if (layout.channels != source.Channels()) {
    SamplePicture dropped;
    if (!ConvertSamples(source.Rows(), layout.type, layout.channels, dropped).empty()) {
      return WithReason(job.output, kWriteError, "Cannot allocate memory");
    }
    source = std::move(dropped);
  }
  // Taken only now because source may just have been replaced; rows must describe the samples the
  // engine will read.
  const SampleRows rows = source.Rows();
  if (const std::string refusal = CheckEngineOptions(cli, rows.width, rows.height); !refusal.empty()) {
    return job.input + ": Not converted: " + refusal + ".";
  }
  SamplePicture target;
  const std::string why = ConvertSamplesWithEngine(cli, rows, target);
  // The input samples are no longer needed, so they are released before the writer starts, which
  // keeps the peak memory down for large pictures. Nothing below may use rows.
  source.Reset();
  if (!why.empty()) return WithReason(job.output, kWriteError, "Cannot allocate memory");
  const WriteResult written = WriteKeptLayout(*job.format, job.output, target.Rows(), cli.write);
  if (!written.ok) return WithReason(job.output, kWriteError, written.reason);
  return {};
}

// Reads, converts and writes one picture as the window's Save does. Empty
// when it was written, else the message line.
std::string ConvertOne(const PlannedJob& job, const CliOptions& cli) {
  const EngineOptions& options = cli;
  // Asking for the file first gives a missing input the system's own reason; otherwise a missing
  // file with an unknown extension would be reported as an unsupported format.
  if (struct stat st; ::stat(job.input.c_str(), &st) != 0) {
    return WithReason(job.input, kOpenError, std::strerror(errno));
  }
  if (!FormatForPath(job.input)) {
    return job.input + ": " + kOpenError + " " + kFormatNotSupported;
  }
  Image image;
  image.bitmapOnly = true;  // the conversion reads the bitmap
  // The file's own samples, where the general engine may keep them; the
  // readers keep none for 8-bit RGB, whose way below is today's.
  image.keepSamples = MayKeepDepth(cli);
  LoadResult loaded = LoadPictureFile(job.input, image);
  if (!loaded.ok && UsesGeneralEngine(cli) && !image.keepSamples) {
    // --depth 8 or a filter: a file the 24-bit read refuses (a float TIFF)
    // is read with its samples, for the 24-bit picture made of them.
    image.keepSamples = true;
    // The first result is replaced only when the second read works, so if both fail the user sees
    // the reason of the first.
    if (LoadResult again = LoadPictureFile(job.input, image); again.ok) loaded = std::move(again);
    // Only the 24-bit bitmap is wanted from this second read. Samples left here could pass the
    // test below and send the picture through ConvertSamplesOne, past the filter or the --depth 8
    // that was asked for.
    image.samples.Reset();
  }
  if (!loaded.ok || !image.bitmap) return WithReason(job.input, kOpenError, loaded.reason);
  image.FreePixels();  // the bitmap holds the picture from here on
  // Having the samples is not enough: the output format must also be able to hold more than 8-bit
  // RGB. Otherwise they are dropped and the bitmap is converted.
  if (!image.samples.Empty() &&
      KeepsMoreThanRgb8(*job.format, image.samples.Type(), image.samples.Channels())) {
    // From here on the picture is converted from its samples, so the bitmap would only take up
    // memory.
    image.DeleteBitmap();
    return ConvertSamplesOne(job, cli, image.samples);
  }
  image.samples.Reset();

  // The limits checked here depend on the picture's size, so a set of options can suit one input
  // and be refused for the next.
  const int width = image.bitmap->width, height = image.bitmap->height;
  if (const std::string refusal = CheckEngineOptions(options, width, height); !refusal.empty()) {
    return job.input + ": Not converted: " + refusal + ".";
  }
  int outWidth = 0, outHeight = 0;
  // The output may differ in size from the input, so the target is allocated from the engine's
  // answer and not from width and height.
  EngineOutputSize(options, width, height, outWidth, outHeight);
  Bitmap target = CreateDib24(outWidth, outHeight);
  if (!target) return WithReason(job.output, kWriteError, "Cannot allocate memory");
  const bool converted = ConvertWithEngine(options, image.bitmap.get(), target.get());
  // The target holds the result now; freeing the source before the write keeps both from staying
  // in memory while the file is encoded.
  image.Reset();
  if (!converted) return WithReason(job.output, kWriteError, "Cannot allocate memory");

  const WriteResult written = job.format->write(job.output, target.get(), cli.write);
  if (!written.ok) return WithReason(job.output, kWriteError, written.reason);
  return {};
}

// Falls back to 80 columns when the descriptor has no window size or reports a width of zero, as
// some terminals do.
std::size_t TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  GivenValues given;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Besides "-", an empty argument is taken as an input here, and so is everything after "--",
    // which is how a file named "-x.png" can be given.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.options.inputs.push_back(arg);  // "-" alone is a name too
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // For "--depth=8" the equals sign is at 7, so five characters from position 2 give "depth",
      // and the value starts at position 8. Without an equals sign the rest of the argument is the
      // name.
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const Option option = OptionNamed(name);
      const std::string shown = "--" + name;
      if (!option) return UsageError("unknown option '" + shown + "'");
      std::string value;
      if (option.TakesValue()) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
          // The next argument is taken whatever it looks like, so "--output -" works and a value
          // may begin with a dash. Moving i on keeps the loop from reading it again as an input.
          value = arguments[++i];
        } else {
          return UsageError("option '" + shown + "' needs a value");
        }
      } else if (equals != std::string::npos) {
        return UsageError("option '" + shown + "' takes no value");
      }
      if (std::string e = Apply(option, shown, value, parsed, help, version, given); !e.empty()) return UsageError(e);
      continue;
    }

    // A group of short options: flags, the last of which may take a value.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const Option option = OptionLettered(arg[k]);
      const std::string shown = std::string("-") + arg[k];
      if (!option) return UsageError("unknown option '" + shown + "'");
      std::string value;
      if (option.TakesValue()) {
        // "-oout.bmp" gives "out.bmp". No equals sign is skipped here, so "-o=x.bmp" names the
        // file "=x.bmp".
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          return UsageError("option '" + shown + "' needs a value");
        }
        k = arg.size();  // the value used up the rest of the group
      }
      if (std::string e = Apply(option, shown, value, parsed, help, version, given); !e.empty()) return UsageError(e);
    }
  }

  // Help wins over version, and both win over missing inputs and clashing radii. An unknown option
  // or bad value has already returned above, so it is reported even beside --help.
  if (help) {
    parsed.action = CliAction::Help;
  } else if (version) {
    parsed.action = CliAction::Version;
  } else if (parsed.options.inputs.empty()) {
    return UsageError("no input files");
  } else if (std::string e = CheckGeneral(parsed.options.warp, given); !e.empty()) {
    return UsageError(e);
  }
  return parsed;
}

namespace {

// Words filled into lines of at most 79 columns.
std::string Filled(const std::string& text) {
  constexpr std::size_t kColumns = 79;
  std::string filled, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 stands for the space before the word. A word longer than the limit is never split: it
    // gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > kColumns) {
      filled += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return filled + line + "\n";
}

// An option in the help: its names, then its help from the column after,
// or from the next line when help starts with a line break.
std::string OptionLines(char shortName, const char* longName, const char* metavar, std::string help) {
  constexpr std::size_t kHelpColumn = 23;
  // The six spaces are as wide as "  -x, ", so the long names line up whether or not an option has
  // a letter.
  std::string names = shortName ? std::string("  -") + shortName + ", " : std::string(6, ' ');
  names += std::string("--") + longName;
  if (metavar) names += std::string(" ") + metavar;
  const bool below = !help.empty() && help.front() == '\n';
  if (below) help.erase(0, 1);
  const std::string indent(kHelpColumn, ' ');
  std::string text = names;
  if (below) {
    text += "\n" + indent;
  } else {
    // "  -o, --output PATH" is 19 characters, so 4 spaces take it to column 23. Names that reach
    // the column or pass it still get one space before the help.
    text += std::string(names.size() < kHelpColumn ? kHelpColumn - names.size() : 1, ' ');
  }
  for (const char c : help) text += c == '\n' ? "\n" + indent : std::string(1, c);
  return text + "\n";
}

// text with every "{key}" replaced by value.
std::string Replaced(std::string text, const std::string& key, const std::string& value) {
  // The search goes on after the inserted value, so a value that contains the key itself cannot
  // make this loop forever.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// A control's default as the help shows it: a choice's name, a number.
std::string DefaultText(const Control& control) {
  Value value;
  // A control with no default gives an empty text, and "{default}" then simply vanishes from its
  // help.
  if (!vocabulary::DefaultOf(control, value)) return {};
  return control.kind == Kind::Choice ? value.name : std::to_string(value.whole);
}

std::string ControlLines(const Control& control, FormatTable formats) {
  const std::string choices = vocabulary::ListOfNames(vocabulary::ChoicesOf(control, formats));
  const std::string help = Replaced(Replaced(control.help, "{choices}", choices), "{default}", DefaultText(control));
  return OptionLines(control.shortName, control.longName, control.metavar, help);
}

std::string OwnLines(const OwnOption& option) {
  return OptionLines(option.shortName, option.longName, option.metavar, option.help);
}

}  // namespace

std::string UsageText(FormatTable formats) {
  // Within a group the controls appear in the order they are declared, so a new control shows up
  // in the help without a change here.
  auto group = [&](vocabulary::Group g) {
    std::string lines;
    for (const Control& c : vocabulary::Controls()) {
      if (c.group == g) lines += ControlLines(c, formats);
    }
    return lines;
  };
  using vocabulary::Group;
  return std::string("Usage: ") + kProgramName +
         " [options] INPUT...\n"
         "Re-maps pictures between rectangular and polar coordinates and writes each\n"
         "in the format -F chooses, an uncompressed 24-bit BMP file unless told.\n"
         "\n"
         "Options:\n" +
         group(Group::Conversion) + OwnLines(OwnOptionOf(Own::Output)) + group(Group::Writing) + group(Group::Running) +
         OwnLines(OwnOptionOf(Own::Help)) + OwnLines(OwnOptionOf(Own::Version)) +
         "\n"
         "The general engine (the exact one above stays the default):\n" +
         group(Group::Engine) +
         "Each option below implies -q. Column j of an A x B strip stands for the angle\n"
         "theta = start + 360 (j + 1/2) / A degrees, row i for the radius\n"
         "rho = r0 + (R - r0) (i + 1/2) / B, at the point (cx - rho sin theta,\n"
         "cy - rho cos theta) of the disc picture; (cx + rho sin theta, ...) clockwise.\n" +
         group(Group::Geometry) +
         "With -c none there is nothing to re-map and these options change nothing;\n"
         "-f runs after either engine. Values must be finite numbers.\n"
         "\n" +
         Filled("Inputs are read by the extension of their name: " + ReadableExtensionsList(formats) +
                ". An existing output is replaced only once the new file is complete.") +
         "\n"
         "Exit status: 0 when every input was written, 1 when any failed (the others\n"
         "are still converted), 2 for a usage error.\n";
}

std::string VersionText() { return std::string(kProgramName) + " " + SWIRLWARP_VERSION + "\n"; }

// Never returns null, so the result can be joined into a path or a message directly.
const char* ConversionName(Conversion conversion) {
  const char* name = vocabulary::NameOf(vocabulary::kConversions, conversion);
  return name ? name : "none";
}

// "a/pic.png" with no conversion and the extension "bmp" becomes "a/pic-none.bmp". The added mode
// keeps a BMP input from being its own output.
std::string DefaultOutputPath(const std::string& input, Conversion conversion, const std::string& extension) {
  return FolderPartOf(input) + StemOf(NameOf(input)) + "-" + ConversionName(conversion) + "." + extension;
}

// The input's folder is dropped, so inputs from different folders with the same stem get the same
// path; OutputClaims settles that while the batch runs.
std::string OutputInFolder(const std::string& input, const std::string& folder, const std::string& extension) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + StemOf(NameOf(input)) + "." + extension;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  // Only the name is searched: "dir.x/out" becomes "dir.x/out.bmp", while "v1.2" already has a dot
  // and stays as it is.
  return NameOf(path).find('.') == std::string::npos ? path + "." + extension : path;
}

BatchPlan PlanBatch(const CliOptions& options) {
  BatchPlan plan;
  const std::string& output = options.output;
  const bool toStandardOutput = output == kStandardOutputName;
  if (toStandardOutput && options.inputs.size() > 1) {
    plan.error = "with several inputs, the output cannot be the standard output ('-')";
    return plan;
  }
  // A trailing slash counts as a folder even if none exists there, so the path is never treated as
  // a file name. Several inputs go by the stricter test below, which wants a folder that exists.
  const bool toFolder = !toStandardOutput && !output.empty() && (IsFolder(output) || output.back() == '/');
  if (options.inputs.size() > 1 && !output.empty() && !IsFolder(output)) {
    plan.error = "with several inputs, the output '" + output + "' must be an existing folder";
    return plan;
  }

  // The format: -F, else the extension of the file -o names when we write it.
  const PictureFormat* byOutput = !output.empty() && !toFolder && !toStandardOutput ? FormatForPath(output) : nullptr;
  // A format we can read but not write has no write function. Its extension then does not choose
  // the format.
  if (byOutput && !byOutput->write) byOutput = nullptr;
  const PictureFormat* format = !options.format.empty() ? WrittenFormatNamed(options.format)
                                : byOutput              ? byOutput
                                                        : WrittenFormatNamed("bmp");
  if (!format) {
    plan.error = "invalid format '" + options.format + "'";
    return plan;
  }
  // Without -F the format is byOutput itself, so this can only fail when -F was given, for example
  // -F bmp with an output named for another writable format.
  if (byOutput && byOutput != format) {
    plan.error = "the format " + options.format + " disagrees with the output '" + output + "'";
    return plan;
  }
  const std::string extension = SaveExtensionOf(*format);

  // The keys of all inputs are gathered first, because an output may fall on an input that comes
  // later in the list and has not been read yet.
  std::set<std::string> inputKeys;
  for (const std::string& input : options.inputs) inputKeys.insert(PathKey(input));

  for (const std::string& input : options.inputs) {
    PlannedJob job;
    job.input = input;
    job.format = format;
    if (toStandardOutput) {
      job.output = output;
      // "-" is no path, so it skips the extension and the check against the inputs. There is just
      // one job here, and its key can clash with no other.
      job.outputKey = output;
      plan.jobs.push_back(std::move(job));
      continue;
    }
    if (output.empty()) {
      job.output = DefaultOutputPath(input, options.convert.conversion, extension);
    } else if (toFolder) {
      job.output = OutputInFolder(input, output, extension);
    } else if (ExistsAsFile(output)) {
      job.output = output;  // the file the user means, /dev/stdout included
    } else {
      job.output = WithDefaultExtension(output, extension);
    }

    job.outputKey = PathKey(job.output);
    // Refuses this job alone; the plan stays good and the other inputs are still converted.
    if (inputKeys.count(job.outputKey) != 0) {
      job.refusal = input + ": Not converted: its output " + job.output + " would replace one of the inputs.";
    }
    plan.jobs.push_back(std::move(job));
  }
  plan.ok = 1;
  return plan;
}

std::string OutputClaims::RefusalFor(const PlannedJob& job) const {
  const auto it = writtenBy_.find(job.outputKey);
  if (it == writtenBy_.end()) return {};
  return job.input + ": Not converted: its output " + job.output + " is already the output of " + it->second + ".";
}

// Call it only after a successful write. If a.png fails, a.jpg may still take the same a.bmp; if
// a.png succeeded, a.jpg is refused with a.png named as the reason.
void OutputClaims::Claim(const PlannedJob& job) { writtenBy_.emplace(job.outputKey, job.input); }

// index counts from 0 and is shown from 1. With 10 columns, "[1/12] pic.png" is cut to the 9
// characters "[1/12] pi". A width of 0 or 1 leaves the line whole.
std::string ProgressLine(std::size_t index, std::size_t total, const std::string& name, std::size_t columns) {
  std::string line = "[";
  line += std::to_string(index + 1);
  line += '/';
  line += std::to_string(total);
  line += "] ";
  line += name;
  // One column short of the width, so the line never wraps and "\r" finds its start.
  if (columns > 1 && line.size() > columns - 1) line.resize(columns - 1);
  return line;
}

int RunCli(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  auto usageError = [&](const std::string& error) {
    std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, error.c_str(),
                 kProgramName);
    return kExitUsage;
  };
  switch (parsed.action) {
    case CliAction::Help:
      std::fputs(UsageText().c_str(), out);
      return kExitAllWritten;
    case CliAction::Version:
      std::fputs(VersionText().c_str(), out);
      return kExitAllWritten;
    case CliAction::UsageError:
      return usageError(parsed.error);
    case CliAction::Convert:
      break;
  }

  const BatchPlan plan = PlanBatch(parsed.options);
  if (!plan.ok) return usageError(plan.error);
  // "-o -": the file goes to out as it is open, in place.
  const bool toStandardOutput = parsed.options.output == kStandardOutputName;
  const int outFd = ::fileno(out);
  // Picture bytes would fill a terminal with noise, so this is refused before any input is read. A
  // stream with no descriptor behind it is refused as well.
  if (toStandardOutput && (outFd < 0 || ::isatty(outFd))) {
    return usageError("the standard output is a terminal: redirect it to a file or a pipe for '-o -'");
  }
  // The picture is written to the descriptor, past the stream's buffer. Text still waiting in that
  // buffer would otherwise come out after the picture or in the middle of it.
  if (toStandardOutput) std::fflush(out);
  // Has to stay alive through the loop below, as the writes happen there; -1 stands for ordinary
  // output files.
  const WriteToOpenFileScope toOut(toStandardOutput ? outFd : -1);

  const int errFd = ::fileno(err);
  // Progress is drawn only for several jobs and only on a terminal, so a log that err is
  // redirected to holds the messages without control sequences.
  const bool showProgress = plan.jobs.size() > 1 && errFd >= 0 && ::isatty(errFd);
  const std::size_t columns = showProgress ? TerminalColumns(errFd) : 0;
  constexpr const char* kClearLine = "\r\033[K";

  const ThreadCountScope threads(parsed.options.threads);
  int failures = 0, written = 0;
  OutputClaims claims;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const PlannedJob& job = plan.jobs[i];
    if (showProgress) {
      std::fprintf(err, "%s%s", kClearLine, ProgressLine(i, plan.jobs.size(), job.input, columns).c_str());
      std::fflush(err);
    }
    // The plan's refusal comes first. The claims have to be asked here and not while planning,
    // since they depend on which earlier jobs were really written.
    std::string message = job.refusal.empty() ? claims.RefusalFor(job) : job.refusal;
    if (message.empty()) {
      message = ConvertOne(job, parsed.options);
      if (message.empty()) {
        claims.Claim(job);
        ++written;
      }
    }
    if (!message.empty()) {
      ++failures;
      // Wipes the progress line so the message starts at the left edge and stays readable; the
      // next job draws its progress below it.
      if (showProgress) std::fputs(kClearLine, err);
      std::fprintf(err, "%s\n", message.c_str());
    }
  }
  if (showProgress) std::fputs(kClearLine, err);
  if (plan.jobs.size() > 1) std::fprintf(err, "%d written, %d failed\n", written, failures);
  std::fflush(err);
  // One failure is enough for the failing status, however many files were written.
  return failures == 0 ? kExitAllWritten : kExitSomeFailed;
}
