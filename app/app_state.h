// The one application state, and the start-up pieces that fill it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/warp/warp.h"
#include "image/image.h"
#include "platform/window.h"
#include "resources/resource.h"

// The values of the Polar geometry dialog; an unset one is automatic (the
// engine's default for the picture). Used only with High quality.
struct GeometryValues {
  std::optional<double> centreX, centreY;
  std::optional<double> outerRadius, innerRadius;
  std::optional<double> startAngle;
  std::optional<int> width, height;  // the output's size
  bool clockwise = false;
  bool log = false;
  warp::Sampler sampler = warp::Sampler::Best;

  friend bool operator==(const GeometryValues&, const GeometryValues&) = default;

  // True while every value is automatic.
  bool Automatic() const noexcept {
    return !centreX && !centreY && !outerRadius && !innerRadius && !startAngle && !width && !height && !clockwise &&
           !log && sampler == warp::Sampler::Best;
  }
};

struct AppState {
  std::int32_t zoom = 0;
  std::int32_t highQuality = 0;  // 1: the general engine with its best sampler
  std::int32_t filterChoice = IDC_FILTER_NONE;
  std::int32_t conversionChoice = IDC_CONVERT_NONE;
  std::string saveDirectory;   // empty or ends with the separator
  std::string openDirectory;   // empty or ends with the separator
  std::string fileName = "Untitled";
  std::int32_t loaded = 0;
  GeometryValues geometry;  // kept by Clear and by a new picture, as the options
  // The loaded picture: its 24-bit bitmap and, only when the file holds more
  // than 8-bit RGB (a depth above 8 bits, alpha, grey), the samples as read,
  // which the High quality Save writes; released with it.
  Image source;
  Image thumbnailSource;
  Image fullOutput;
  Image thumbnailOutput;

  // Defaults, with both folders set to startDirectory.
  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Releases the four pictures in their fixed order.
  void ReleaseImages();
};

extern std::string startDirectory;
extern AppState* appState;

inline constexpr char kPathSeparator = '/';

// The folder part of a program path: every piece but the last, each followed
// by one separator (a run of separators counts as one). An absolute path keeps
// its root. Empty when the path has no folder part.
std::string DirectoryOfProgramPath(const std::string& programPath, char separator = kPathSeparator);

// The start folder: the program's own folder, or the current directory when
// the program's path cannot be had; it ends with one separator unless empty.
std::string StartDirectoryFrom(const std::string& programPath, const std::string& currentDirectory,
                               char separator = kPathSeparator);

// The directory with one separator appended, unless it is empty or already
// ends with one.
std::string WithTrailingSeparator(std::string directory, char separator = kPathSeparator);

// Fills startDirectory from the platform.
void ComputeStartDirectory();

// Where a window of the given size goes when centred on the reference
// rectangle, kept on a screen of the given size.
struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
Point CenteredPosition(const Rect& window, const Rect& reference, int screenWidth, int screenHeight);

// Moves window to the centre of reference; 0 when either is null.
int CenterOnWindow(HWND window, HWND reference);
