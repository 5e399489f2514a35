// The texts the window and the CLI both show, so that both say the same.
#pragma once

inline constexpr const char* kOpenError = "There was an error opening the file.";
inline constexpr const char* kReloadError = "There was an error reloading the file.";
inline constexpr const char* kWriteError = "There was an error writing the file.";
// Also the load's reason for a name no row of the table of formats has.
inline constexpr const char* kFormatNotSupported = "File format not supported.";
