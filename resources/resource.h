// Resource and control numbers. The numbers of the radio buttons are also the
// stored values of the user's choices in the shell's state; the shell maps
// them onto the core's own choices (app/radio_choices.h).
#pragma once

inline constexpr int IDD_MAIN = 101;
inline constexpr int IDD_ABOUT = 102;
inline constexpr int IDI_APP = 103;
inline constexpr int IDB_ABOUT = 104;
inline constexpr int IDD_GEOMETRY = 105;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int IDC_QUIT = 2;
inline constexpr int IDC_ABOUT = 11;
inline constexpr int IDC_RELOAD = 12;
inline constexpr int IDC_CLEAR = 13;
inline constexpr int IDC_SAVE = 14;
inline constexpr int IDC_PREVIEW = 15;
// No control sends it: a file dropped on the main dialog, opened as Open
// opens a chosen one; lParam points at a DroppedFile.
inline constexpr int IDC_DROP_FILE = 16;
inline constexpr int IDC_OPEN = 1000;
inline constexpr int IDC_CONVERT_NONE = 1012;
inline constexpr int IDC_RECT_TO_POLAR = 1013;
inline constexpr int IDC_POLAR_TO_RECT = 1014;
inline constexpr int IDC_DIMENSIONS = 1015;
inline constexpr int IDC_FILEPATH = 1016;
inline constexpr int IDC_FILENAME = 1017;
inline constexpr int IDC_THUMBNAIL = 1018;
inline constexpr int IDC_ZOOM = 1019;
inline constexpr int IDC_FILTER_NONE = 1020;
inline constexpr int IDC_FILTER_BOX = 1021;
inline constexpr int IDC_FILTER_BILINEAR = 1022;
inline constexpr int IDC_HIGH_QUALITY = 1023;
inline constexpr int IDC_GEOMETRY = 1024;

// The Polar geometry dialog.
inline constexpr int IDC_GEOMETRY_VIEW = 1100;
inline constexpr int IDC_CENTRE_X = 1101;
inline constexpr int IDC_CENTRE_Y = 1102;
inline constexpr int IDC_OUTER_RADIUS = 1103;
inline constexpr int IDC_INNER_RADIUS = 1104;
inline constexpr int IDC_START_ANGLE = 1105;
inline constexpr int IDC_OUTPUT_WIDTH = 1106;
inline constexpr int IDC_OUTPUT_HEIGHT = 1107;
inline constexpr int IDC_CLOCKWISE = 1108;
inline constexpr int IDC_LOG_SPACING = 1109;
inline constexpr int IDC_SAMPLER = 1110;
inline constexpr int IDC_COMMAND_LINE = 1111;
inline constexpr int IDC_GEOMETRY_RESET = 1112;
inline constexpr int IDC_COPY = 1113;
inline constexpr int IDC_GEOMETRY_REASON = 1114;
inline constexpr int IDC_GEOMETRY_CLOSE = 2;  // IDCANCEL, as Esc
inline constexpr int IDC_STATIC = -1;
