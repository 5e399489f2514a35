// The program's start and stop, on whatever platform backend is installed.
#pragma once

// Runs the program: start folder, state, the main dialog until Quit, then
// shut-down. Returns the exit code (0).
int RunApplication();
