// One declaration of each option the user sets, as libvips declares an
// operation's arguments once: each choice (the conversion, the filter, the
// sampler, the output format) with its names, and each control with its name
// on the command line, its keyword in the Python module, its help, its
// default, the kind of its value and its check, and how it sets the options
// the engines and the writers take. swirlwarp-cli's parser, its --help and
// its messages, the module's keywords, checks and exported names, and the
// benchmarks' option names all come from here.
//
// A new control is a row of kControls (vocabulary.cpp), placed in its group;
// a new sampler is its enumerator in convert/warp/warp.h and its row in
// kSamplers. tests/cli/vocabulary_test.cpp and python/tests/test_vocabulary.py
// walk the declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/engines.h"
#include "convert/options.h"
#include "convert/warp/warp.h"
#include "formats/formats.h"

namespace vocabulary {

// A choice's name and the core's value it stands for.
template <typename Value>
struct Named {
  const char* name;
  Value value;
};

inline constexpr Named<Conversion> kConversions[] = {
    {"none", Conversion::None}, {"rect-to-polar", Conversion::RectToPolar}, {"polar-to-rect", Conversion::PolarToRect}};
inline constexpr Named<Filter> kFilters[] = {
    {"none", Filter::None}, {"box", Filter::Box}, {"bilinear", Filter::Bilinear}};
inline constexpr Named<warp::Sampler> kSamplers[] = {{"nearest", warp::Sampler::Nearest},
                                                      {"linear", warp::Sampler::Linear},
                                                      {"cubic", warp::Sampler::Cubic},
                                                      {"best", warp::Sampler::Best}};

// The name of value in table; null when it has none.
template <typename Value, std::size_t N>
constexpr const char* NameOf(const Named<Value> (&table)[N], Value value) noexcept {
  for (const Named<Value>& row : table) {
    if (row.value == value) return row.name;
  }
  return nullptr;
}

// Sets value to the one table names so; false, value untouched, for no such name.
template <typename Value, std::size_t N>
constexpr bool ValueNamed(const Named<Value> (&table)[N], std::string_view name, Value& value) noexcept {
  for (const Named<Value>& row : table) {
    if (name == row.name) {
      value = row.value;
      return true;
    }
  }
  return false;
}

template <typename Value, std::size_t N>
std::vector<std::string> NamesOf(const Named<Value> (&table)[N]) {
  std::vector<std::string> names;
  for (const Named<Value>& row : table) names.emplace_back(row.name);
  return names;
}

// "a, b or c", as the help and the messages list the choices.
std::string ListOfNames(const std::vector<std::string>& names);

// The conversions that re-map, which the general engine's direction names:
// every conversion but none.
std::vector<std::string> DirectionNames();

// Everything the controls set: the engines' options, and the written format
// with the writer's options.
struct Settings : EngineOptions {
  std::string format;  // a written format's name; empty: chosen by the output's name
  WriteOptions write;
  int threads = 0;  // the threads a call uses; 0: the CPUs the process may run on
  // 8: the general engine reads and writes 8-bit RGB, as the exact one does;
  // 0: the file's own depth and alpha where the output's format holds them.
  int depth = 0;
};

// Which options a control belongs to, which decides who takes it: the
// conversion (both engines), the writing, the general engine and its geometry,
// and how any call runs (every call that converts, reads or writes).
enum class Group { Conversion, Writing, Engine, Geometry, Running };

// The general engine's own controls ask for it when given.
constexpr bool AsksForGeneralEngine(Group group) noexcept {
  return group == Group::Engine || group == Group::Geometry;
}

enum class Kind {
  Flag,    // given or not; True or False in the module
  Choice,  // one of its names
  Whole,   // a whole number from least to most
  Size,    // W x H, each at least 1, together at most `most` pixels
  Point,   // X, Y: two finite numbers
  Number,  // a finite number within its bound
};

// The lowest a Number may be.
enum class Bound { Any, AboveZero, AtLeastZero };

// A control's value, in the field of its kind.
struct Value {
  bool flag = false;
  std::string name;
  std::uint64_t whole = 0;
  int width = 0, height = 0;
  double x = 0.0, y = 0.0;
  double number = 0.0;
};

struct Control {
  // On the command line --longName or -shortName (0: none), its value shown
  // as metavar in the help (null: a flag, which takes none).
  const char* longName = nullptr;
  char shortName = 0;
  const char* metavar = nullptr;
  const char* keyword = nullptr;  // in the module; null: not one of its keywords
  Group group = Group::Conversion;
  Kind kind = Kind::Flag;
  // The help after the option's name, its lines broken where it shows them;
  // a first "\n" puts it below the name. "{choices}" stands for the choices
  // listed, "{default}" for the default.
  const char* help = "";
  // A bad value on the command line: "invalid WHAT 'VALUE' for OPTION
  // (EXPECTED)"; a null expected lists the choices.
  const char* what = nullptr;
  const char* expected = nullptr;
  // The checks: a Choice's names (the format's from the table of formats), a
  // Whole's range, a Size's most pixels, a Number's bound and the module's
  // words for it ("radius must be positive").
  std::vector<std::string> (*choices)(FormatTable formats) = nullptr;
  std::uint64_t least = 0, most = 0;
  Bound bound = Bound::Any;
  const char* boundWords = nullptr;
  // Sets a checked value; reads it back, false when settings leave it unset
  // (the engine then goes by the picture). An untouched Settings holds the
  // default.
  void (*set)(Settings& settings, const Value& value) = nullptr;
  bool (*get)(const Settings& settings, Value& value) = nullptr;
};

// Every control, group by group, in the order the help lists them.
std::span<const Control> Controls();

// Null when no control has that name or keyword.
const Control* ControlNamed(std::string_view longName);
const Control* ControlWithKeyword(std::string_view keyword);

// The names a Choice control offers; empty for any other.
std::vector<std::string> ChoicesOf(const Control& control, FormatTable formats = PictureFormats());

// Whether a value of the control's kind passes its check: one of its
// choices, within its range or cap, finite and within its bound.
bool Accepts(const Control& control, const Value& value, FormatTable formats = PictureFormats());

// The control's default, as an untouched Settings holds it; false when unset.
bool DefaultOf(const Control& control, Value& value);

// A finite number written whole, in the C locale's spelling (a leading plus
// allowed); a whole number of at least 1, digits only.
bool ParseFinite(const std::string& text, double& value);
bool ParseCount(const std::string& text, std::uint64_t& value);

// "invalid WHAT 'TEXT' for SHOWN (EXPECTED)", the words of every refused value.
std::string Invalid(const Control& control, const std::string& text, const std::string& shownName,
                    const std::string& expected);

// The value of control as written, parsed by its kind and checked as the
// declaration says; empty when fine, else the message naming the option as
// shownName ("--radius", "-c").
std::string ParseValue(const Control& control, const std::string& text, const std::string& shownName, Value& value);

// The checks between the radii that need no picture, with the values as the
// user wrote them (empty: not given). Log spacing without a given inner
// radius starts at 1, set here. Empty when fine, else the message.
std::string CheckRadii(warp::WarpOptions& w, const std::string& givenRadius, const std::string& givenInner);

// The inner radius when none is given: 1 with log spacing, else 0.
constexpr double AutomaticInnerRadius(bool log) noexcept { return log ? 1.0 : 0.0; }

// A written format's name as the user may spell it: in any case, or by its
// alias (jpg for jpeg, tif for tiff), turned into the name the table gives
// it; any other text comes back as given, for the check to refuse.
std::string FormatName(std::string_view text, FormatTable formats = PictureFormats());

}  // namespace vocabulary
