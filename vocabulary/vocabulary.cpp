/*
 * Turns what the user wrote into checked settings, driven by one constant table whose rows carry
 * names, limits, message words and a set/get pair. A row is found by its long name or keyword,
 * ParseValue reads the text into the Value field of the row's kind, and the row's set then stores
 * that field without checking it again, so the check has to come first. Accepts applies the row's
 * limits to a Value however it was made. Rules that span several controls can't sit in one row, so
 * CheckRadii works on the options after the sets have run. Run the other way, get on a fresh
 * Settings yields the defaults.
 */
#include "vocabulary/vocabulary.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/picture_limits.h"

namespace vocabulary {

namespace {

// The table of formats is ignored here and in the next two; they take it only to fit the signature
// of Control::choices, which WrittenNames needs.
std::vector<std::string> ConversionNames(FormatTable) { return NamesOf(kConversions); }
std::vector<std::string> FilterNames(FormatTable) { return NamesOf(kFilters); }
std::vector<std::string> SamplerNames(FormatTable) { return NamesOf(kSamplers); }

std::vector<std::string> WrittenNames(FormatTable formats) {
  std::vector<std::string> names;
  for (const PictureFormat& format : formats) {
    // A format with no write function is left out, so it is neither listed as a choice nor
    // accepted as an output format.
    if (format.write) names.emplace_back(format.name);
  }
  return names;
}

// A name the table has into value.name; false for a value of no name.
template <typename Choice, std::size_t N>
bool GetName(const Named<Choice> (&table)[N], Choice choice, Value& value) {
  // NameOf gives null for a value with no row, and assigning null to a std::string is undefined,
  // so the test must stay before the assignment. On false, value.name keeps what it held.
  const char* name = NameOf(table, choice);
  if (!name) return false;
  value.name = name;
  return true;
}

// The rows' texts are the help and the messages as swirlwarp-cli shows them.
const Control kControls[] = {
    // The conversion, for either engine.
    {.longName = "convert", .shortName = 'c', .metavar = "MODE", .keyword = "conversion",
     .group = Group::Conversion, .kind = Kind::Choice,
     .help = "{choices} (default {default})",
     .what = "conversion", .choices = ConversionNames,
     .set = [](Settings& s, const Value& v) { ValueNamed(kConversions, v.name, s.convert.conversion); },
     .get = [](const Settings& s, Value& v) { return GetName(kConversions, s.convert.conversion, v); }},
    {.longName = "filter", .shortName = 'f', .metavar = "FILTER", .keyword = "filter",
     .group = Group::Conversion, .kind = Kind::Choice,
     .help = "smoothing after the conversion: {choices}\n(default {default})",
     .what = "filter", .choices = FilterNames,
     .set = [](Settings& s, const Value& v) { ValueNamed(kFilters, v.name, s.convert.filter); },
     .get = [](const Settings& s, Value& v) { return GetName(kFilters, s.convert.filter, v); }},
    {.longName = "zoom", .shortName = 'z', .keyword = "zoom", .group = Group::Conversion, .kind = Kind::Flag,
     .help = "rect-to-polar: a source row is a whole pixel of radius,\nnot half a pixel",
     .set = [](Settings& s, const Value& v) { s.convert.zoom = v.flag ? 1 : 0; },
     .get = [](const Settings& s, Value& v) {
       v.flag = s.convert.zoom != 0;
       return true;
     }},

    // The written file.
    {.longName = "format", .shortName = 'F', .metavar = "FORMAT", .keyword = "format",
     .group = Group::Writing, .kind = Kind::Choice,
     .help = "the output's format: {choices} (default: the\n"
             "extension of the file -o names, when it is one of\n"
             "these, else bmp). The names above then end in its\n"
             "extension. It must agree with -o's.",
     .what = "format", .choices = WrittenNames,
     .set = [](Settings& s, const Value& v) { s.format = v.name; },
     .get = [](const Settings& s, Value& v) {
       // An empty format means it was never chosen, so the result is false although v.name has
       // been overwritten with the empty string.
       v.name = s.format;
       return !s.format.empty();
     }},
    {.longName = "jpeg-quality", .metavar = "N", .keyword = "jpeg_quality", .group = Group::Writing,
     .kind = Kind::Whole,
     .help = "JPEG quality, an integer from 1 to 100 (default {default});\nbaseline, 4:2:0. Other formats ignore it.",
     .what = "JPEG quality", .expected = "an integer from 1 to 100", .least = 1, .most = 100,
     .set = [](Settings& s, const Value& v) { s.write.jpegQuality = static_cast<int>(v.whole); },
     .get = [](const Settings& s, Value& v) {
       v.whole = static_cast<std::uint64_t>(s.write.jpegQuality);
       return true;
     }},

    {.longName = "depth", .metavar = "8", .group = Group::Writing, .kind = Kind::Whole,
     .help = "with -q or a control below: read and write 8-bit RGB,\n"
             "as without them. By default the general engine keeps\n"
             "the input's depth and alpha where the format holds\n"
             "them (png: 8 or 16 bits, alpha; tiff: 8 or 16 bits,\n"
             "float32, alpha) and reduces them for bmp and jpeg only\n"
             "when writing (16 bits to 8 rounded, floats clamped to\n"
             "0..1, alpha dropped). -f other than none always works\n"
             "on 8-bit RGB.",
     .what = "depth", .expected = "only 8; without --depth the input's own depth is kept", .least = 8, .most = 8,
     .set = [](Settings& s, const Value& v) { s.depth = static_cast<int>(v.whole); },
     .get = [](const Settings& s, Value& v) {
       v.whole = static_cast<std::uint64_t>(s.depth);
       // 0 can serve as the mark for unset because the row's range, 8 to 8, never lets it be set.
       return s.depth != 0;
     }},

    // How the work runs.
    {.longName = "threads", .metavar = "N", .keyword = "threads", .group = Group::Running, .kind = Kind::Whole,
     .help = "the threads to use, from 1 to 1024 (default: the CPUs\nthis process may run on); the output is the same",
     .what = "thread count", .expected = "an integer from 1 to 1024", .least = 1, .most = 1024,
     .set = [](Settings& s, const Value& v) { s.threads = static_cast<int>(v.whole); },
     .get = [](const Settings& s, Value& v) {
       v.whole = static_cast<std::uint64_t>(s.threads);
       // As with depth, 0 lies outside the accepted range and so can only mean that no count was
       // given.
       return s.threads != 0;
     }},

    // The general engine; each of these asks for it.
    {.longName = "quality", .shortName = 'q', .group = Group::Engine, .kind = Kind::Flag,
     .help = "re-map with the general engine and its best sampler:\n"
             "every sample at its true position, no seam straight up",
     .set = [](Settings& s, const Value& v) { s.general = s.general || v.flag; },
     .get = [](const Settings& s, Value& v) {
       // set ors the flag into general, so a false flag never withdraws an earlier request. This
       // therefore reports whether general is on, whatever turned it on.
       v.flag = s.general;
       return true;
     }},
    {.longName = "sampler", .metavar = "NAME", .keyword = "sampler", .group = Group::Engine, .kind = Kind::Choice,
     .help = "{choices} (implies -q)",
     .what = "sampler", .choices = SamplerNames,
     .set = [](Settings& s, const Value& v) { ValueNamed(kSamplers, v.name, s.warp.sampler); },
     .get = [](const Settings& s, Value& v) { return GetName(kSamplers, s.warp.sampler, v); }},

    // Its geometry.
    {.longName = "size", .metavar = "WxH", .keyword = "size", .group = Group::Geometry, .kind = Kind::Size,
     .help = "the output's size in pixels; for polar-to-rect W angles\n"
             "by H radii (default: the input's size). The geometry\n"
             "stays: a wrapped disc is centred in the W x H output.",
     .what = "size", .expected = "WxH, two whole numbers of at least 1", .most = kMaxPicturePixels,
     .set = [](Settings& s, const Value& v) {
       s.warp.outWidth = v.width;
       s.warp.outHeight = v.height;
     },
     .get = [](const Settings& s, Value& v) {
       v.width = s.warp.outWidth;
       v.height = s.warp.outHeight;
       // Accepted sizes have both sides at least 1, so 0 by 0 cannot be confused with a size that
       // was set.
       return v.width != 0 || v.height != 0;
     }},
    {.longName = "centre", .metavar = "X,Y", .keyword = "centre", .group = Group::Geometry, .kind = Kind::Point,
     .help = "the centre (cx, cy) in the disc picture's pixels, 0,0\n"
             "its top-left corner (default: its middle, W / 2, H / 2)",
     .what = "centre", .expected = "X,Y, two finite numbers",
     .set = [](Settings& s, const Value& v) {
       // A separate mark is needed because 0,0 is a valid centre, so no coordinate could stand for
       // unset.
       s.warp.hasCentre = true;
       s.warp.centreX = v.x;
       s.warp.centreY = v.y;
     },
     .get = [](const Settings& s, Value& v) {
       v.x = s.warp.centreX;
       v.y = s.warp.centreY;
       return s.warp.hasCentre;
     }},
    {.longName = "radius", .metavar = "R", .keyword = "radius", .group = Group::Geometry, .kind = Kind::Number,
     .help = "the outer radius R in pixels (default: H / 2 of the\n"
             "disc picture for polar-to-rect; B / 2 of the strip's\n"
             "height B for rect-to-polar, B with -z)",
     .what = "radius", .expected = "a finite number above 0", .bound = Bound::AboveZero, .boundWords = "positive",
     .set = [](Settings& s, const Value& v) {
       // CheckRadii reads this mark: the radii are compared only when the outer one was given.
       s.warp.hasRadius = true;
       s.warp.radius = v.number;
     },
     .get = [](const Settings& s, Value& v) {
       v.number = s.warp.radius;
       return s.warp.hasRadius;
     }},
    {.longName = "inner-radius", .metavar = "R", .keyword = "inner_radius", .group = Group::Geometry,
     .kind = Kind::Number,
     .help = "\nthe inner radius r0, below R (default 0; 1 with --log)",
     .what = "inner radius", .expected = "a finite number of at least 0", .bound = Bound::AtLeastZero,
     .boundWords = "at least 0",
     .set = [](Settings& s, const Value& v) { s.warp.innerRadius = v.number; },
     .get = [](const Settings& s, Value& v) {
       v.number = s.warp.innerRadius;
       // There is no mark for a given inner radius, so this reports a value even when the user
       // gave none. CheckRadii therefore tells the two cases apart by the user's text.
       return true;
     }},
    {.longName = "start-angle", .metavar = "DEG", .keyword = "start_angle", .group = Group::Geometry,
     .kind = Kind::Number,
     .help = "\nstart: the angle where column 0 begins, in degrees\n"
             "from straight up in the chosen direction (default 0)",
     .what = "angle", .expected = "a finite number of degrees",
     .set = [](Settings& s, const Value& v) { s.warp.startAngle = v.number; },
     .get = [](const Settings& s, Value& v) {
       // Any finite angle is stored as given, negative or beyond 360 degrees, with no reduction
       // here.
       v.number = s.warp.startAngle;
       return true;
     }},
    {.longName = "clockwise", .keyword = "clockwise", .group = Group::Geometry, .kind = Kind::Flag,
     .help = "angles grow clockwise on the screen (default: counter-\nclockwise)",
     .set = [](Settings& s, const Value& v) { s.warp.clockwise = v.flag; },
     .get = [](const Settings& s, Value& v) {
       v.flag = s.warp.clockwise;
       return true;
     }},
    {.longName = "log", .keyword = "log", .group = Group::Geometry, .kind = Kind::Flag,
     .help = "log-polar: rho = r0 (R / r0)^((i + 1/2) / B), radii in\nequal ratios; needs r0 above 0",
     .set = [](Settings& s, const Value& v) { s.warp.log = v.flag; },
     .get = [](const Settings& s, Value& v) {
       // Setting log does not touch the inner radius. That waits for CheckRadii, so the order in
       // which the two options are given does not matter.
       v.flag = s.warp.log;
       return true;
     }},
};

}  // namespace

std::string ListOfNames(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name takes " or " and the others after the first take ", ". For none, box,
    // bilinear: i = 1 adds ", box", i = 2 has i + 1 == 3 and adds " or bilinear", giving "none,
    // box or bilinear". One name stands alone and an empty list gives an empty string.
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

std::vector<std::string> DirectionNames() {
  std::vector<std::string> names;
  for (const Named<Conversion>& row : kConversions) {
    if (row.value != Conversion::None) names.emplace_back(row.name);
  }
  return names;
}

// The span views a static array, so it and pointers to its rows stay valid for the life of the
// program.
std::span<const Control> Controls() { return kControls; }

// Matches the whole name exactly, without the leading dashes. The pointer is to the table's own
// row, which lets ParseValue recognise a control by its address.
const Control* ControlNamed(std::string_view longName) {
  for (const Control& c : kControls) {
    if (longName == c.longName) return &c;
  }
  return nullptr;
}

const Control* ControlWithKeyword(std::string_view keyword) {
  for (const Control& c : kControls) {
    // Rows such as depth and quality have no keyword, and comparing a string_view with a null
    // pointer is undefined, so null is tested first.
    if (c.keyword && keyword == c.keyword) return &c;
  }
  return nullptr;
}

std::vector<std::string> ChoicesOf(const Control& control, FormatTable formats) {
  if (control.kind != Kind::Choice || !control.choices) return {};
  return control.choices(formats);
}

bool Accepts(const Control& control, const Value& value, FormatTable formats) {
  switch (control.kind) {
    case Kind::Flag:
      return true;
    case Kind::Choice:
      // The comparison is exact: "JPG" fails here unless FormatName has already turned it into
      // "jpeg".
      for (const std::string& name : ChoicesOf(control, formats)) {
        if (name == value.name) return true;
      }
      return false;
    case Kind::Whole:
      return value.whole >= control.least && value.whole <= control.most;
    case Kind::Size: {
      // Must precede the casts: a width of -1 would become a huge unsigned number.
      if (value.width < 1 || value.height < 1) return false;
      const std::uint64_t w = static_cast<std::uint64_t>(value.width), h = static_cast<std::uint64_t>(value.height);
      // The product is taken in 64 bits, since two int sides can overflow an int: 65536 x 65536 is
      // 4294967296.
      return w <= control.most && h <= control.most && w * h <= control.most;
    }
    case Kind::Point:
      return std::isfinite(value.x) && std::isfinite(value.y);
    case Kind::Number:
      // Infinity would pass both lower bounds below, so finiteness is tested first.
      if (!std::isfinite(value.number)) return false;
      switch (control.bound) {
        case Bound::Any:
          return true;
        case Bound::AboveZero:
          return value.number > 0.0;
        case Bound::AtLeastZero:
          // Negative zero passes too, as -0.0 >= 0.0 holds; ParseValue then drops its sign.
          return value.number >= 0.0;
      }
  }
  // Each enumerator above returns by itself, so only a kind or bound outside its enum gets here,
  // and it is refused.
  return false;
}

// "JPG" becomes "jpg", then "jpeg", and comes back so if that format can be written. Unmatched
// text comes back in its original case, not lowered.
std::string FormatName(std::string_view text, FormatTable formats) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {{"jpg", "jpeg"}, {"tif", "tiff"}};
  std::string name;
  // std::tolower is undefined for negative values other than EOF, which a plain char may hold for
  // non-ASCII bytes; hence the cast to unsigned char.
  for (const char c : text) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [alias, formatName] : kAliases) {
    if (name == alias) name = formatName;
  }
  for (const std::string& written : WrittenNames(formats)) {
    if (name == written) return name;
  }
  return std::string(text);
}

// Go by the result, not by value: get may write its fields even when it returns false, as size
// does with 0 and 0.
bool DefaultOf(const Control& control, Value& value) {
  const Settings untouched;
  return control.get(untouched, value);
}

bool ParseFinite(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus
  const auto [end, error] = std::from_chars(first, last, value);
  // All the text must be used, so "12px" fails because end stops at the p. "1e999" fails with a
  // range error, and "inf" and "nan", which from_chars reads, fail isfinite. A refused text may
  // still have changed value.
  return first != last && error == std::errc() && end == last && std::isfinite(value);
}

namespace {

// A whole number, digits only; its range is the control's to check.
bool ParseWhole(const std::string& text, std::uint64_t& value) {
  // Empty text and a leading sign or space stop here, before front() or from_chars could meet
  // them.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond 64 bits gives an error, and "5x" leaves end short of the text's end.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// value is read only after a successful parse. "0" parses but is refused, with value left at 0.
bool ParseCount(const std::string& text, std::uint64_t& value) { return ParseWhole(text, value) && value >= 1; }

// control.what must not be null, so this is not for flags, whose rows have none. Text -2 for the
// radius gives "invalid radius '-2' for --radius (a finite number above 0)".
std::string Invalid(const Control& control, const std::string& text, const std::string& shownName,
                    const std::string& expected) {
  return std::string("invalid ") + control.what + " '" + text + "' for " + shownName + " (" + expected + ")";
}

// Writes only the field of the control's kind. Use value only when the result is empty, as a
// refused text may have left a partial or out-of-range result in it.
std::string ParseValue(const Control& control, const std::string& text, const std::string& shownName, Value& value) {
  // Choice rows have a null expected, from which a std::string can't be built; their message lists
  // the names instead.
  const std::string expected = control.expected ? control.expected : "";
  switch (control.kind) {
    case Kind::Flag:
      // A flag's presence is its value, so text is ignored.
      value.flag = true;
      return {};
    case Kind::Choice:
      // Only the format is forgiving about case and aliases; other choices must be spelt exactly.
      // The message below quotes text, so the user sees their own spelling.
      value.name = &control == ControlNamed("format") ? FormatName(text) : text;
      if (!Accepts(control, value)) return Invalid(control, text, shownName, ListOfNames(ChoicesOf(control)));
      return {};
    case Kind::Whole:
      if (!ParseWhole(text, value.whole) || !Accepts(control, value)) {
        return Invalid(control, text, shownName, expected);
      }
      return {};
    case Kind::Size: {  // "WxH"
      // Splits at the first x of either case. In "640x480x3" the height part is "480x3", which
      // ParseCount refuses for not being all digits.
      const std::size_t x = text.find_first_of("xX");
      std::uint64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseCount(text.substr(0, x), w) || !ParseCount(text.substr(x + 1), h)) {
        return Invalid(control, text, shownName, expected);
      }
      // The sides are tested before the product because they may be any 64-bit number: 4294967296
      // x 4294967296 wraps to 0 and would pass the product test alone. Comparing each side with
      // the cap first stops that while the cap is below 2^32.
      if (w > control.most || h > control.most || w * h > control.most) {
        return Invalid(control, text, shownName, "at most " + std::to_string(control.most) + " pixels");
      }
      // The casts keep the numbers because neither side exceeds the cap, which therefore has to
      // fit an int.
      value.width = static_cast<int>(w);
      value.height = static_cast<int>(h);
      return {};
    }
    case Kind::Point: {  // "X,Y"
      // The first comma separates the coordinates, so the decimal mark must be a point: "1,5" is x
      // = 1, y = 5, and "1,5,2" fails because "5,2" is not one number.
      const std::size_t comma = text.find(',');
      if (comma == std::string::npos || !ParseFinite(text.substr(0, comma), value.x) ||
          !ParseFinite(text.substr(comma + 1), value.y)) {
        return Invalid(control, text, shownName, expected);
      }
      return {};
    }
    case Kind::Number:
      if (!ParseFinite(text, value.number) || !Accepts(control, value)) {
        return Invalid(control, text, shownName, expected);
      }
      if (control.bound == Bound::AtLeastZero && value.number == 0.0) value.number = 0.0;  // -0 is 0
      return {};
  }
  return {};
}

// Call it once all the controls are set, since it compares several of them and may change
// w.innerRadius. Each text must belong to the value in w: the texts decide what counts as given
// and are quoted in the messages.
std::string CheckRadii(warp::WarpOptions& w, const std::string& givenRadius, const std::string& givenInner) {
  if (w.log && givenInner.empty()) w.innerRadius = AutomaticInnerRadius(true);  // log spacing cannot start at 0
  // Reached with 0 only when the user wrote it, as a missing inner radius has just become 1.
  // Testing for equality is enough because the control's own bound refuses negative values.
  if (w.log && w.innerRadius == 0.0) {
    return "invalid inner radius '" + givenInner + "' for --inner-radius with --log (above 0)";
  }
  // Equal radii are refused too, as the ring between them would be empty. Without a given radius
  // nothing is compared, because the default depends on the picture.
  if (w.hasRadius && !(w.innerRadius < w.radius)) {
    // With no inner radius given, the clash comes from the automatic 1: --log with --radius 0.5
    // fails as 1 < 0.5 is false. The message then names --radius, the option the user did write.
    if (givenInner.empty()) {
      return "invalid radius '" + givenRadius + "' for --radius with --log (above the inner radius of 1)";
    }
    return "invalid inner radius '" + givenInner + "' for --inner-radius (below the radius " + givenRadius + ")";
  }
  return {};
}

}  // namespace vocabulary
