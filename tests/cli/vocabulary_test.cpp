// The declaration of the options drives the command line: every declared
// control is an option under its names, in the help, takes what its kind and
// check take and sets what it reads back, and its bad values are refused in
// the declared words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "vocabulary/vocabulary.h"

namespace {

using vocabulary::Control;
using vocabulary::Kind;
using vocabulary::Value;

// A value as the command line would write it back.
std::string Shown(const Control& control, const Value& value) {
  std::ostringstream text;
  switch (control.kind) {
    case Kind::Flag: text << (value.flag ? "true" : "false"); break;
    case Kind::Choice: text << value.name; break;
    case Kind::Whole: text << value.whole; break;
    case Kind::Size: text << value.width << "x" << value.height; break;
    case Kind::Point: text << value.x << "," << value.y; break;
    case Kind::Number: text << value.number; break;
  }
  return text.str();
}

struct Sample {
  std::string text;   // as given; unused for a flag
  std::string shown;  // what the control reads back
};

// Values each control must take, by its kind and check: every choice, both
// ends of a range, numbers within the bound.
std::vector<Sample> SamplesOf(const Control& control) {
  switch (control.kind) {
    case Kind::Flag:
      return {{"", "true"}};
    case Kind::Choice: {
      std::vector<Sample> samples;
      for (const std::string& name : vocabulary::ChoicesOf(control)) samples.push_back({name, name});
      return samples;
    }
    case Kind::Whole:
      return {{std::to_string(control.least), std::to_string(control.least)},
              {std::to_string(control.most), std::to_string(control.most)}};
    case Kind::Size:
      return {{"3x4", "3x4"}, {"5X6", "5x6"}};
    case Kind::Point:
      return {{"1.5,-2", "1.5,-2"}};
    case Kind::Number:
      switch (control.bound) {
        case vocabulary::Bound::Any: return {{"-37.5", "-37.5"}, {"+12", "12"}};
        case vocabulary::Bound::AboveZero: return {{"7.25", "7.25"}};
        case vocabulary::Bound::AtLeastZero: return {{"0", "0"}, {"-0", "0"}, {"7.25", "7.25"}};
      }
  }
  return {};
}

// The ways of writing the option with its value on the command line.
std::vector<std::vector<std::string>> Spellings(const Control& control, const std::string& value) {
  const std::string name = std::string("--") + control.longName;
  const bool flag = control.kind == Kind::Flag;
  std::vector<std::vector<std::string>> spellings;
  spellings.push_back(flag ? std::vector<std::string>{name} : std::vector<std::string>{name, value});
  if (!flag) spellings.push_back({name + "=" + value});
  if (control.shortName != 0) {
    const std::string letter = std::string("-") + control.shortName;
    spellings.push_back(flag ? std::vector<std::string>{letter} : std::vector<std::string>{letter, value});
    if (!flag) spellings.push_back({letter + value});
  }
  return spellings;
}

TEST(VocabularyTest, EveryControlIsAnOptionThatSetsWhatItReadsBack) {
  ASSERT_FALSE(vocabulary::Controls().empty());
  for (const Control& control : vocabulary::Controls()) {
    SCOPED_TRACE(control.longName);
    ASSERT_NE(control.set, nullptr);
    ASSERT_NE(control.get, nullptr);
    const std::vector<Sample> samples = SamplesOf(control);
    ASSERT_FALSE(samples.empty());
    for (const Sample& sample : samples) {
      for (std::vector<std::string> arguments : Spellings(control, sample.text)) {
        SCOPED_TRACE(arguments.back());
        arguments.push_back("a.tga");
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        ASSERT_EQ(parsed.action, CliAction::Convert) << parsed.error;
        Value value;
        ASSERT_TRUE(control.get(parsed.options, value));
        EXPECT_EQ(Shown(control, value), sample.shown);
        EXPECT_EQ(parsed.options.general, vocabulary::AsksForGeneralEngine(control.group));
      }
    }
  }
}

TEST(VocabularyTest, EveryBadValueIsRefusedInTheDeclaredWords) {
  for (const Control& control : vocabulary::Controls()) {
    SCOPED_TRACE(control.longName);
    const std::string option = std::string("--") + control.longName;
    if (control.kind == Kind::Flag) {
      EXPECT_EQ(ParseCommandLine({option + "=1", "a.tga"}).error, "option '" + option + "' takes no value");
      continue;
    }
    const std::string expected =
        control.expected ? control.expected : vocabulary::ListOfNames(vocabulary::ChoicesOf(control));
    EXPECT_EQ(ParseCommandLine({option, "bad", "a.tga"}).error,
              std::string("invalid ") + control.what + " 'bad' for " + option + " (" + expected + ")");
    EXPECT_EQ(ParseCommandLine({"a.tga", option}).error, "option '" + option + "' needs a value");
  }
}

TEST(VocabularyTest, TheHelpListsEveryControlUnderItsNames) {
  const std::string help = UsageText();
  for (const Control& control : vocabulary::Controls()) {
    std::string names = control.shortName ? std::string("  -") + control.shortName + ", " : std::string(6, ' ');
    names += std::string("--") + control.longName;
    if (control.metavar) names += std::string(" ") + control.metavar;
    EXPECT_NE(help.find("\n" + names + (control.help[0] == '\n' ? "\n" : " ")), std::string::npos) << names;
  }
}

// Each choice's names stand for distinct values, each read back by its own name.
TEST(VocabularyTest, ChoiceNamesAndValuesGoBothWays) {
  for (const auto& row : vocabulary::kConversions) {
    Conversion value{};
    ASSERT_TRUE(vocabulary::ValueNamed(vocabulary::kConversions, row.name, value));
    EXPECT_STREQ(vocabulary::NameOf(vocabulary::kConversions, value), row.name);
  }
  for (const auto& row : vocabulary::kFilters) {
    Filter value{};
    ASSERT_TRUE(vocabulary::ValueNamed(vocabulary::kFilters, row.name, value));
    EXPECT_STREQ(vocabulary::NameOf(vocabulary::kFilters, value), row.name);
  }
  for (const auto& row : vocabulary::kSamplers) {
    warp::Sampler value{};
    ASSERT_TRUE(vocabulary::ValueNamed(vocabulary::kSamplers, row.name, value));
    EXPECT_STREQ(vocabulary::NameOf(vocabulary::kSamplers, value), row.name);
  }
  EXPECT_EQ(vocabulary::DirectionNames(), (std::vector<std::string>{"rect-to-polar", "polar-to-rect"}));
  warp::Sampler untouched = warp::Sampler::Cubic;
  EXPECT_FALSE(vocabulary::ValueNamed(vocabulary::kSamplers, "Best", untouched));
  EXPECT_EQ(untouched, warp::Sampler::Cubic);
}

}  // namespace
