/*
 * Holds a single unowned backend pointer, which SetPlatform swaps and Platform dereferences.
 */
#include "platform/window.h"

#include <cassert>

namespace {
PlatformServices* installed = nullptr;
}

PlatformServices& Platform() {
  assert(installed && "no platform backend installed");
  return *installed;
}

// Null uninstalls the backend; Platform must not be called then.
PlatformServices* SetPlatform(PlatformServices* services) {
  PlatformServices* previous = installed;
  installed = services;
  return previous;
}
