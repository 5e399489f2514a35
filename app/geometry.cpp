/*
 * Turns the geometry values into engine options, checks them against the loaded picture, and
 * spells the current settings as a command line. ApplyGeometry fills the options and
 * CheckGeometryRadii then works on the result, so they run in that order. The refusal functions
 * return the reason as text, empty when the values are accepted. KeptValuesRefusal and CommandLine
 * read appState, which must exist by then.
 */
#include "app/geometry.h"

#include <charconv>
#include <string_view>

#include "app/commands.h"
#include "convert/warp/geometry.h"
#include "vocabulary/vocabulary.h"

std::string ShortestNumber(double v) {
  char text[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // whatever the locale: 0.1 becomes "0.1".
  const auto [end, error] = std::to_chars(text, text + sizeof text, v);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string QuotedForShell(const std::string& path) {
  if (path.empty()) return "''";
  bool plain = true;
  for (const char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    if (!safe) plain = false;
  }
  if (plain) return path;
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
      // quote added and the quoting reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void ApplyGeometry(const GeometryValues& values, int width, int height, EngineOptions& options) {
  if (!options.general) return;
  warp::WarpOptions& w = options.warp;
  w.sampler = values.sampler;
  w.clockwise = values.clockwise;
  w.log = values.log;
  w.startAngle = values.startAngle.value_or(0.0);
  // One dimension set alone takes the other from the picture: width 800 on a 640x480 picture gives
  // 800x480. With neither set, the output size in options stays as it was.
  if (values.width || values.height) {
    w.outWidth = values.width.value_or(width);
    w.outHeight = values.height.value_or(height);
  }
  // The flag tells an automatic radius from a given one, as both are stored as a plain number.
  w.hasRadius = values.outerRadius.has_value();
  w.radius = values.outerRadius.value_or(0.0);
  w.innerRadius = values.innerRadius.value_or(vocabulary::AutomaticInnerRadius(values.log));
  // Comes last because ResolveGeometry works from the options filled above. A coordinate set alone
  // keeps the automatic value for the other.
  if (values.centreX || values.centreY) {
    // The automatic centre is the middle of the disc picture, which for
    // wrapping is the output.
    const warp::Geometry automatic = warp::ResolveGeometry(GeneralWarpOptions(options), width, height);
    w.hasCentre = true;
    w.centreX = values.centreX.value_or(automatic.cx);
    w.centreY = values.centreY.value_or(automatic.cy);
  }
}

std::string CheckGeometryRadii(const GeometryValues& values, EngineOptions& options) {
  if (!options.general) return {};
  return vocabulary::CheckRadii(options.warp, values.outerRadius ? ShortestNumber(*values.outerRadius) : "",
                                values.innerRadius ? ShortestNumber(*values.innerRadius) : "");
}

// Takes options by value, so what the radii check changes stays in this copy. Without a picture
// size only the radii can be checked.
std::string GeometryRefusal(const GeometryValues& values, EngineOptions options, int width, int height) {
  if (std::string e = CheckGeometryRadii(values, options); !e.empty()) return e;
  if (width <= 0 || height <= 0) return {};
  return CheckEngineOptions(options, width, height);
}

std::string KeptValuesRefusal() {
  const Surface* source = appState->source.bitmap.get();
  if (appState->loaded == 0 || !source) return {};
  return GeometryRefusal(appState->geometry, CurrentOptions(), source->width, source->height);
}

// True means the warning has already been shown and the caller should not go on.
bool RefuseKeptValues(const char* firstLine) {
  const std::string reason = KeptValuesRefusal();
  if (reason.empty()) return false;
  WarnUser(std::string(firstLine) + "\n" + reason, "Warning");
  return true;
}

namespace {

// A control's value as written after its name.
std::string ValueText(const vocabulary::Control& control, const vocabulary::Value& v) {
  using vocabulary::Kind;
  switch (control.kind) {
    case Kind::Flag:
      return {};
    case Kind::Choice:
      return v.name;
    case Kind::Whole:
      return std::to_string(v.whole);
    case Kind::Size:
      return std::to_string(v.width) + "x" + std::to_string(v.height);
    case Kind::Point:
      return ShortestNumber(v.x) + "," + ShortestNumber(v.y);
    case Kind::Number:
      return ShortestNumber(v.number);
  }
  return {};
}

// Compares only the members that the control's kind uses; numbers must match exactly.
bool SameValue(const vocabulary::Control& control, const vocabulary::Value& a, const vocabulary::Value& b) {
  using vocabulary::Kind;
  switch (control.kind) {
    case Kind::Flag:
      return a.flag == b.flag;
    case Kind::Choice:
      return a.name == b.name;
    case Kind::Whole:
      return a.whole == b.whole;
    case Kind::Size:
      return a.width == b.width && a.height == b.height;
    case Kind::Point:
      return a.x == b.x && a.y == b.y;
    case Kind::Number:
      return a.number == b.number;
  }
  return false;
}

}  // namespace

std::string CommandLine() {
  vocabulary::Settings settings;
  // Assigns only the EngineOptions part of settings; its other members keep their initial values.
  static_cast<EngineOptions&>(settings) = CurrentOptions();
  std::string line = "swirlwarp-cli";
  for (const vocabulary::Control& control : vocabulary::Controls()) {
    if (control.group == vocabulary::Group::Writing) continue;  // Save writes by the chosen name
    vocabulary::Value value, automatic;
    const bool set = control.get(settings, value);
    const bool byDefault = vocabulary::DefaultOf(control, automatic);
    // This default depends on log spacing, so it is taken from the current settings before the
    // comparison below.
    if (std::string_view(control.longName) == "inner-radius") {
      automatic.number = vocabulary::AutomaticInnerRadius(settings.warp.log);  // 1 with --log
    }
    // A value equal to its default is left out; a control without a default is written whenever it
    // is set.
    if (!set || (byDefault && SameValue(control, value, automatic))) continue;
    // A flag is written as its name alone, so one that is off can only be omitted.
    if (control.kind == vocabulary::Kind::Flag && !value.flag) continue;
    line += control.shortName ? std::string(" -") + control.shortName : std::string(" --") + control.longName;
    if (control.kind != vocabulary::Kind::Flag) line += " " + ValueText(control, value);
  }
  // openDirectory is empty or ends with the separator, so the name can be appended directly.
  if (appState->loaded != 0) line += " " + QuotedForShell(appState->openDirectory + appState->fileName);
  return line;
}
