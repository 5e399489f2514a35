/*
 * Pins how the program picks its first folder and where it places a window. Tables of literal
 * paths and rectangles check the calculations on their own, then a fake platform and fake windows
 * check the functions that apply them. The folder travels through the global startDirectory:
 * ComputeStartDirectory fills it, and a new AppState takes both its folders from it, so it has to
 * be set before the state is constructed.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "fake_platform.h"

namespace {

struct SplitCase {
  const char* name;
  const char* path;
  char separator;
  const char* expected;
};

class DirectoryOfProgramPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(DirectoryOfProgramPathTest, KeepsEveryPieceButTheLast) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(DirectoryOfProgramPath(c.path, c.separator), c.expected);
}

// Empty pieces between separators are dropped and each kept piece is followed by one separator, so
// "//opt///sw/bin//swirlwarp" gives "/opt/sw/bin/". A leading separator survives as a single one.
// A bare program name leaves an empty string.
INSTANTIATE_TEST_SUITE_P(
    Paths, DirectoryOfProgramPathTest,
    testing::Values(SplitCase{"WindowsProgram", "C:\\Tools\\Conv\\prog.exe", '\\', "C:\\Tools\\Conv\\"},
                    SplitCase{"DoubledSeparator", "C:\\Tools\\\\Conv\\prog.exe", '\\', "C:\\Tools\\Conv\\"},
                    SplitCase{"LinuxAbsolute", "/opt/sw/bin/swirlwarp", '/', "/opt/sw/bin/"},
                    SplitCase{"LinuxRunsOfSeparators", "//opt///sw/bin//swirlwarp", '/', "/opt/sw/bin/"},
                    SplitCase{"ProgramAtRoot", "/swirlwarp", '/', "/"},
                    SplitCase{"Relative", "build/bin/swirlwarp", '/', "build/bin/"},
                    SplitCase{"NoFolder", "swirlwarp", '/', ""},
                    SplitCase{"Empty", "", '/', ""}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(StartDirectory, FallsBackToTheCurrentDirectoryWithOneSeparatorAppended) {
  EXPECT_EQ(StartDirectoryFrom("", "C:\\Work", '\\'), "C:\\Work\\");
  // A root already ends in its separator, so none is added.
  EXPECT_EQ(StartDirectoryFrom("", "C:\\", '\\'), "C:\\");
  EXPECT_EQ(StartDirectoryFrom("", "/home/user", '/'), "/home/user/");
  EXPECT_EQ(StartDirectoryFrom("", "/", '/'), "/");
  // With both inputs empty the result stays empty; an appended separator would turn it into the
  // root folder.
  EXPECT_EQ(StartDirectoryFrom("", "", '/'), "");
}

TEST(StartDirectory, ComesFromTheProgramPathOfThePlatform) {
  FakePlatform platform;
  platform.moduleFileName = "/opt/sw/bin/swirlwarp";
  ComputeStartDirectory();
  EXPECT_EQ(startDirectory, "/opt/sw/bin/");

  // An empty program path yields no folder, which brings in the current directory.
  platform.moduleFileName = "";
  platform.currentDirectory = "/srv/pictures";
  ComputeStartDirectory();
  EXPECT_EQ(startDirectory, "/srv/pictures/");
}

TEST(AppStateDefaults, BothFoldersStartAtTheStartDirectory) {
  // Assigned before the state below is built, and by each test itself, since the global keeps
  // whatever an earlier test left in it.
  startDirectory = "C:\\Tools\\Conv\\";
  AppState state;
  EXPECT_EQ(state.zoom, 0);
  EXPECT_EQ(state.filterChoice, 1020);
  EXPECT_EQ(state.conversionChoice, 1012);
  EXPECT_EQ(state.openDirectory, "C:\\Tools\\Conv\\");
  EXPECT_EQ(state.saveDirectory, "C:\\Tools\\Conv\\");
  EXPECT_EQ(state.fileName, "Untitled");
  EXPECT_EQ(state.loaded, 0);
  EXPECT_EQ(state.source.bitmap, nullptr);
  EXPECT_EQ(state.thumbnailOutput.bitmap, nullptr);
}

TEST(AppStateDefaults, LongPathsAreKeptWhole) {
  // 1 + 600 + 1 = 602 characters, well past the 260 of Windows' MAX_PATH.
  startDirectory = "/" + std::string(600, 'a') + "/";
  AppState state;
  EXPECT_EQ(state.openDirectory.size(), 602u);
}

struct CentreCase {
  const char* name;
  // Edges in the order left, top, right, bottom, not position and size.
  Rect window, reference;
  int screenWidth, screenHeight;
  Point expected;
};

class CenteredPositionTest : public testing::TestWithParam<CentreCase> {};

TEST_P(CenteredPositionTest, CentresThenKeepsOnScreen) {
  const CentreCase& c = GetParam();
  EXPECT_EQ(CenteredPosition(c.window, c.reference, c.screenWidth, c.screenHeight), c.expected);
}

// In "PastTheRightEdge" centring gives x = 700, but 700 + 400 passes 1024, so x becomes 1024 - 400
// = 624. "PastTheBottomEdge" does the same vertically: 768 - 300 = 468.
INSTANTIATE_TEST_SUITE_P(
    Windows, CenteredPositionTest,
    testing::Values(
        CentreCase{"Fits", {0, 0, 400, 300}, {0, 0, 1024, 768}, 1024, 768, {312, 234}},
        // -38 clamps to 0 and the right-hand test is then not made.
        CentreCase{"WiderThanScreen", {0, 0, 1100, 300}, {0, 0, 1024, 768}, 1024, 768, {0, 234}},
        CentreCase{"PastTheRightEdge", {0, 0, 400, 300}, {700, 0, 1100, 300}, 1024, 768, {624, 0}},
        CentreCase{"PastTheBottomEdge", {0, 0, 100, 300}, {0, 600, 100, 900}, 1024, 768, {0, 468}},
        // Truncation toward zero: (3 - 400) / 2 is -198, not -199.
        CentreCase{"OddDifference", {0, 0, 400, 100}, {500, 0, 503, 100}, 1024, 768, {302, 0}}),
    [](const testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

TEST(CenterOnWindow, NullHandlesDoNothing) {
  FakeWindow w({0, 0, 400, 300});
  EXPECT_EQ(CenterOnWindow(nullptr, &w), 0);
  EXPECT_EQ(CenterOnWindow(&w, nullptr), 0);
  EXPECT_EQ(w.moves, 0);
}

TEST(CenterOnWindow, MovesTheWindowKeepingItsSize) {
  FakeWindow desktop({0, 0, 1024, 768});
  FakeWindow w({5, 5, 405, 305});
  EXPECT_EQ(CenterOnWindow(&w, &desktop), 1);
  // Centred at (312, 234); adding the 400 by 300 size gives the far corner (712, 534).
  EXPECT_EQ(w.GetWindowRect(), (Rect{312, 234, 712, 534}));
}

}  // namespace
