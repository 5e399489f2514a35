#include "cli/cli.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "base/picture_limits.h"
#include "convert/engines.h"
#include "image/dib.h"
#include "image/image.h"
#include "formats/formats.h"
#include "formats/messages.h"
#include "writers/jpeg_writer.h"

#ifndef SWIRLWARP_VERSION
#define SWIRLWARP_VERSION "unknown"
#endif

namespace {

struct NamedChoice {
  const char* name;
  int value;
};

constexpr NamedChoice kConversions[] = {
    {"none", kConvertNone}, {"rect-to-polar", kConvertRectToPolar}, {"polar-to-rect", kConvertPolarToRect}};
constexpr NamedChoice kFilters[] = {{"none", kFilterNone}, {"box", kFilterBox}, {"bilinear", kFilterBilinear}};
constexpr NamedChoice kSamplers[] = {{"nearest", static_cast<int>(warp::Sampler::Nearest)},
                                     {"linear", static_cast<int>(warp::Sampler::Linear)},
                                     {"cubic", static_cast<int>(warp::Sampler::Cubic)},
                                     {"best", static_cast<int>(warp::Sampler::Best)}};

// The largest output the general engine may be asked for.
constexpr std::uint64_t kMaxOutputPixels = kMaxPicturePixels;

template <std::size_t N>
bool LookUp(const NamedChoice (&table)[N], const std::string& name, int& value) {
  for (const NamedChoice& c : table) {
    if (name == c.name) {
      value = c.value;
      return true;
    }
  }
  return false;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part with its trailing separator, or empty.
std::string FolderPartOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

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
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string key = real;
    std::free(real);
    return key;
  }
  const std::string folder = FolderPartOf(path);
  if (char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr)) {
    std::string key = real;
    std::free(real);
    if (key.back() != '/') key += '/';
    return key + NameOf(path);
  }
  return path;
}

ParsedCommandLine UsageError(std::string error) {
  ParsedCommandLine parsed;
  parsed.action = CliAction::UsageError;
  parsed.error = std::move(error);
  return parsed;
}

// A finite number written whole, in the C locale's spelling.
bool ParseFinite(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus
  const auto [end, error] = std::from_chars(first, last, value);
  return first != last && error == std::errc() && end == last && std::isfinite(value);
}

// A whole number of at least 1, digits only.
bool ParseCount(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1;
}

// "WxH": both at least 1, at most the output cap together.
std::string ParseSize(const std::string& value, const std::string& shownName, int& width, int& height) {
  const std::size_t x = value.find_first_of("xX");
  std::uint64_t w = 0, h = 0;
  if (x == std::string::npos || !ParseCount(value.substr(0, x), w) || !ParseCount(value.substr(x + 1), h)) {
    return "invalid size '" + value + "' for " + shownName + " (WxH, two whole numbers of at least 1)";
  }
  if (w > kMaxOutputPixels || h > kMaxOutputPixels || w * h > kMaxOutputPixels) {
    return "invalid size '" + value + "' for " + shownName + " (at most " + std::to_string(kMaxOutputPixels) +
           " pixels)";
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return {};
}

// From Quality on, the general engine's options: each one asks for that engine.
enum class OptionId {
  Convert, Filter, Zoom, Output, Help, Version, Format, JpegQuality,
  Quality, Sampler, Size, Centre, Radius, InnerRadius, StartAngle, Clockwise, Log
};

struct OptionSpec {
  char shortName;  // 0: long form only
  const char* longName;
  OptionId id;
  bool takesValue;
};

constexpr OptionSpec kOptions[] = {
    {'c', "convert", OptionId::Convert, true}, {'f', "filter", OptionId::Filter, true},
    {'z', "zoom", OptionId::Zoom, false},      {'o', "output", OptionId::Output, true},
    {'h', "help", OptionId::Help, false},      {0, "version", OptionId::Version, false},
    {'F', "format", OptionId::Format, true},    {0, "jpeg-quality", OptionId::JpegQuality, true},
    {'q', "quality", OptionId::Quality, false}, {0, "sampler", OptionId::Sampler, true},
    {0, "size", OptionId::Size, true},          {0, "centre", OptionId::Centre, true},
    {0, "radius", OptionId::Radius, true},      {0, "inner-radius", OptionId::InnerRadius, true},
    {0, "start-angle", OptionId::StartAngle, true}, {0, "clockwise", OptionId::Clockwise, false},
    {0, "log", OptionId::Log, false},
};

// What the general engine's checks across options need to name the values
// as the user wrote them.
struct GeneralValues {
  std::string radius;       // empty: not given
  std::string innerRadius;  // empty: not given
};

// Applies one option; an empty result means it was fine.
std::string Apply(const OptionSpec& option, const std::string& shownName, const std::string& value,
                  ParsedCommandLine& parsed, bool& help, bool& version, GeneralValues& given) {
  CliOptions& o = parsed.options;
  warp::WarpOptions& w = o.warp;
  if (option.id >= OptionId::Quality) o.general = true;
  switch (option.id) {
    case OptionId::Convert:
      if (!LookUp(kConversions, value, o.convert.conversionChoice)) {
        return "invalid conversion '" + value + "' for " + shownName + " (none, rect-to-polar or polar-to-rect)";
      }
      return {};
    case OptionId::Filter:
      if (!LookUp(kFilters, value, o.convert.filterChoice)) {
        return "invalid filter '" + value + "' for " + shownName + " (none, box or bilinear)";
      }
      return {};
    case OptionId::Zoom:
      o.convert.zoom = 1;
      return {};
    case OptionId::Output:
      if (value.empty()) return "empty path for " + shownName;
      o.output = value;
      return {};
    case OptionId::Help:
      help = true;
      return {};
    case OptionId::Version:
      version = true;
      return {};
    case OptionId::Format:
      if (!WrittenFormatNamed(value)) {
        return "invalid format '" + value + "' for " + shownName + " (" + WrittenNamesList() + ")";
      }
      o.format = value;
      return {};
    case OptionId::JpegQuality: {
      std::uint64_t quality = 0;
      if (!ParseCount(value, quality) || quality > 100) {
        return "invalid JPEG quality '" + value + "' for " + shownName + " (an integer from 1 to 100)";
      }
      o.write.jpegQuality = static_cast<int>(quality);
      return {};
    }
    case OptionId::Quality:
      return {};
    case OptionId::Sampler: {
      int sampler = 0;
      if (!LookUp(kSamplers, value, sampler)) {
        return "invalid sampler '" + value + "' for " + shownName + " (nearest, linear, cubic or best)";
      }
      w.sampler = static_cast<warp::Sampler>(sampler);
      return {};
    }
    case OptionId::Size:
      return ParseSize(value, shownName, w.outWidth, w.outHeight);
    case OptionId::Centre: {
      const std::size_t comma = value.find(',');
      double x = 0.0, y = 0.0;
      if (comma == std::string::npos || !ParseFinite(value.substr(0, comma), x) ||
          !ParseFinite(value.substr(comma + 1), y)) {
        return "invalid centre '" + value + "' for " + shownName + " (X,Y, two finite numbers)";
      }
      w.hasCentre = true;
      w.centreX = x;
      w.centreY = y;
      return {};
    }
    case OptionId::Radius:
      if (!ParseFinite(value, w.radius) || !(w.radius > 0.0)) {
        return "invalid radius '" + value + "' for " + shownName + " (a finite number above 0)";
      }
      w.hasRadius = true;
      given.radius = value;
      return {};
    case OptionId::InnerRadius:
      if (!ParseFinite(value, w.innerRadius) || !(w.innerRadius >= 0.0)) {
        return "invalid inner radius '" + value + "' for " + shownName + " (a finite number of at least 0)";
      }
      if (w.innerRadius == 0.0) w.innerRadius = 0.0;  // -0 is 0
      given.innerRadius = value;
      return {};
    case OptionId::StartAngle:
      if (!ParseFinite(value, w.startAngle)) {
        return "invalid angle '" + value + "' for " + shownName + " (a finite number of degrees)";
      }
      return {};
    case OptionId::Clockwise:
      w.clockwise = true;
      return {};
    case OptionId::Log:
      w.log = true;
      return {};
  }
  return {};
}

// The checks between the general engine's options that need no picture;
// those against the picture's size are made for each input.
std::string CheckGeneral(warp::WarpOptions& w, const GeneralValues& given) {
  if (w.log && given.innerRadius.empty()) w.innerRadius = 1.0;  // log spacing cannot start at 0
  if (w.log && w.innerRadius == 0.0) {
    return "invalid inner radius '" + given.innerRadius + "' for --inner-radius with --log (above 0)";
  }
  if (w.hasRadius && !(w.innerRadius < w.radius)) {
    if (given.innerRadius.empty()) {
      return "invalid radius '" + given.radius + "' for --radius with --log (above the inner radius of 1)";
    }
    return "invalid inner radius '" + given.innerRadius + "' for --inner-radius (below the radius " +
           given.radius + ")";
  }
  return {};
}

// The reason of a failed step in brackets after the window's text.
std::string WithReason(const std::string& name, const char* text, const std::string& reason) {
  std::string line = name + ": " + text;
  if (!reason.empty()) line += " (" + reason + ")";
  return line;
}

// Reads, converts and writes one picture as the window's Save does. Empty
// when it was written, else the message line.
std::string ConvertOne(const PlannedJob& job, const CliOptions& cli) {
  const EngineOptions& options = cli;
  if (!FormatForPath(job.input)) {
    return job.input + ": " + kOpenError + " " + kFormatNotSupported;
  }
  Image image;
  const LoadResult loaded = LoadPictureFile(job.input, image);
  if (!loaded.ok || !image.bitmap) return WithReason(job.input, kOpenError, loaded.reason);
  image.FreePixels();  // the bitmap holds the picture from here on

  const int width = image.bitmap->width, height = image.bitmap->height;
  if (const std::string refusal = CheckEngineOptions(options, width, height); !refusal.empty()) {
    return job.input + ": Not converted: " + refusal + ".";
  }
  int outWidth = 0, outHeight = 0;
  EngineOutputSize(options, width, height, outWidth, outHeight);
  Bitmap target = CreateDib24(outWidth, outHeight);
  if (!target) return WithReason(job.output, kWriteError, "Cannot allocate memory");
  const bool converted = ConvertWithEngine(options, image.bitmap.get(), target.get());
  image.Reset();
  if (!converted) return WithReason(job.output, kWriteError, "Cannot allocate memory");

  const WriteResult written = job.format->write(job.output, target.get(), cli.write);
  if (!written.ok) return WithReason(job.output, kWriteError, written.reason);
  return {};
}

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
  GeneralValues given;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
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
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* option = nullptr;
      for (const OptionSpec& s : kOptions) {
        if (name == s.longName) option = &s;
      }
      const std::string shown = "--" + name;
      if (!option) return UsageError("unknown option '" + shown + "'");
      std::string value;
      if (option->takesValue) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          return UsageError("option '" + shown + "' needs a value");
        }
      } else if (equals != std::string::npos) {
        return UsageError("option '" + shown + "' takes no value");
      }
      if (std::string e = Apply(*option, shown, value, parsed, help, version, given); !e.empty()) return UsageError(e);
      continue;
    }

    // A group of short options: flags, the last of which may take a value.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* option = nullptr;
      for (const OptionSpec& s : kOptions) {
        if (s.shortName != 0 && arg[k] == s.shortName) option = &s;
      }
      const std::string shown = std::string("-") + arg[k];
      if (!option) return UsageError("unknown option '" + shown + "'");
      std::string value;
      if (option->takesValue) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          return UsageError("option '" + shown + "' needs a value");
        }
        k = arg.size();  // the value used up the rest of the group
      }
      if (std::string e = Apply(*option, shown, value, parsed, help, version, given); !e.empty()) return UsageError(e);
    }
  }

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
    if (!line.empty() && line.size() + 1 + word.size() > kColumns) {
      filled += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return filled + line + "\n";
}

}  // namespace

std::string UsageText(FormatTable formats) {
  return std::string("Usage: ") + kProgramName +
         " [options] INPUT...\n"
         "Re-maps pictures between rectangular and polar coordinates and writes each\n"
         "in the format -F chooses, an uncompressed 24-bit BMP file unless told.\n"
         "\n"
         "Options:\n"
         "  -c, --convert MODE   none, rect-to-polar or polar-to-rect (default none)\n"
         "  -f, --filter FILTER  smoothing after the conversion: none, box or bilinear\n"
         "                       (default none)\n"
         "  -z, --zoom           rect-to-polar: a source row is a whole pixel of radius,\n"
         "                       not half a pixel\n"
         "  -o, --output PATH    with one input: the output file, or an existing folder\n"
         "                       to write NAME.bmp into; with several: an existing folder.\n"
         "                       Without it, NAME-MODE.bmp is written beside each input.\n"
         "                       A new name without an extension gets \".bmp\".\n"
         "  -F, --format FORMAT  the output's format: " + WrittenNamesList(formats) + " (default: the\n"
         "                       extension of the file -o names, when it is one of\n"
         "                       these, else bmp). The names above then end in its\n"
         "                       extension. It must agree with -o's.\n"
         "      --jpeg-quality N JPEG quality, an integer from 1 to 100 (default " +
         std::to_string(kDefaultJpegQuality) + ");\n"
         "                       baseline, 4:2:0. Other formats ignore it.\n"
         "  -h, --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "The general engine (the exact one above stays the default):\n"
         "  -q, --quality        re-map with the general engine and its best sampler:\n"
         "                       every sample at its true position, no seam straight up\n"
         "      --sampler NAME   nearest, linear, cubic or best (implies -q)\n"
         "Each option below implies -q. Column j of an A x B strip stands for the angle\n"
         "theta = start + 360 (j + 1/2) / A degrees, row i for the radius\n"
         "rho = r0 + (R - r0) (i + 1/2) / B, at the point (cx - rho sin theta,\n"
         "cy - rho cos theta) of the disc picture; (cx + rho sin theta, ...) clockwise.\n"
         "      --size WxH       the output's size in pixels; for polar-to-rect W angles\n"
         "                       by H radii (default: the input's size). The geometry\n"
         "                       stays: a wrapped disc is centred in the W x H output.\n"
         "      --centre X,Y     the centre (cx, cy) in the disc picture's pixels, 0,0\n"
         "                       its top-left corner (default: its middle, W / 2, H / 2)\n"
         "      --radius R       the outer radius R in pixels (default: H / 2 of the\n"
         "                       disc picture for polar-to-rect; B / 2 of the strip's\n"
         "                       height B for rect-to-polar, B with -z)\n"
         "      --inner-radius R\n"
         "                       the inner radius r0, below R (default 0; 1 with --log)\n"
         "      --start-angle DEG\n"
         "                       start: the angle where column 0 begins, in degrees\n"
         "                       from straight up in the chosen direction (default 0)\n"
         "      --clockwise      angles grow clockwise on the screen (default: counter-\n"
         "                       clockwise)\n"
         "      --log            log-polar: rho = r0 (R / r0)^((i + 1/2) / B), radii in\n"
         "                       equal ratios; needs r0 above 0\n"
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

const char* ConversionName(int conversionChoice) {
  for (const NamedChoice& c : kConversions) {
    if (c.value == conversionChoice) return c.name;
  }
  return "none";
}

std::string DefaultOutputPath(const std::string& input, int conversionChoice, const std::string& extension) {
  return FolderPartOf(input) + StemOf(NameOf(input)) + "-" + ConversionName(conversionChoice) + "." + extension;
}

std::string OutputInFolder(const std::string& input, const std::string& folder, const std::string& extension) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + StemOf(NameOf(input)) + "." + extension;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  return NameOf(path).find('.') == std::string::npos ? path + "." + extension : path;
}

BatchPlan PlanBatch(const CliOptions& options) {
  BatchPlan plan;
  const std::string& output = options.output;
  const bool toFolder = !output.empty() && (IsFolder(output) || output.back() == '/');
  if (options.inputs.size() > 1 && !output.empty() && !IsFolder(output)) {
    plan.error = "with several inputs, the output '" + output + "' must be an existing folder";
    return plan;
  }

  // The format: -F, else the extension of the file -o names when we write it.
  const PictureFormat* byOutput = !output.empty() && !toFolder ? FormatForPath(output) : nullptr;
  if (byOutput && !byOutput->write) byOutput = nullptr;
  const PictureFormat* format = !options.format.empty() ? WrittenFormatNamed(options.format)
                                : byOutput              ? byOutput
                                                        : WrittenFormatNamed("bmp");
  if (!format) {
    plan.error = "invalid format '" + options.format + "'";
    return plan;
  }
  if (byOutput && byOutput != format) {
    plan.error = "the format " + options.format + " disagrees with the output '" + output + "'";
    return plan;
  }
  const std::string extension = SaveExtensionOf(*format);

  std::set<std::string> inputKeys;
  for (const std::string& input : options.inputs) inputKeys.insert(PathKey(input));

  for (const std::string& input : options.inputs) {
    PlannedJob job;
    job.input = input;
    job.format = format;
    if (output.empty()) {
      job.output = DefaultOutputPath(input, options.convert.conversionChoice, extension);
    } else if (toFolder) {
      job.output = OutputInFolder(input, output, extension);
    } else if (ExistsAsFile(output)) {
      job.output = output;  // the file the user means, /dev/stdout included
    } else {
      job.output = WithDefaultExtension(output, extension);
    }

    job.outputKey = PathKey(job.output);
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

void OutputClaims::Claim(const PlannedJob& job) { writtenBy_.emplace(job.outputKey, job.input); }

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

  const int errFd = ::fileno(err);
  const bool showProgress = plan.jobs.size() > 1 && errFd >= 0 && ::isatty(errFd);
  const std::size_t columns = showProgress ? TerminalColumns(errFd) : 0;
  constexpr const char* kClearLine = "\r\033[K";

  int failures = 0;
  OutputClaims claims;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const PlannedJob& job = plan.jobs[i];
    if (showProgress) {
      std::fprintf(err, "%s%s", kClearLine, ProgressLine(i, plan.jobs.size(), job.input, columns).c_str());
      std::fflush(err);
    }
    std::string message = job.refusal.empty() ? claims.RefusalFor(job) : job.refusal;
    if (message.empty()) {
      message = ConvertOne(job, parsed.options);
      if (message.empty()) claims.Claim(job);
    }
    if (!message.empty()) {
      ++failures;
      if (showProgress) std::fputs(kClearLine, err);
      std::fprintf(err, "%s\n", message.c_str());
    }
  }
  if (showProgress) std::fputs(kClearLine, err);
  std::fflush(err);
  return failures == 0 ? kExitAllWritten : kExitSomeFailed;
}
