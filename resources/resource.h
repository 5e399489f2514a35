// Resource and control numbers. The numbers of the radio buttons are also the
// stored values of the user's choices in the shell's state; the shell maps
// them onto the core's own choices (app/radio_choices.h).
#pragma once

inline constexpr int IDD_MAIN = 101;
inline constexpr int IDD_ABOUT = 102;
inline constexpr int IDI_APP = 103;
inline constexpr int IDB_ABOUT = 104;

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
inline constexpr int IDC_STATIC = -1;
