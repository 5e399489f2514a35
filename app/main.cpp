// The program's entry: the Qt application with our platform services.
#include <QApplication>

#include "app/entry.h"
#include "base/freed_memory.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
  ReturnFreedBlocksAtOnce();
  QApplication application(argc, argv);
  QtPlatform platform;
  SetPlatform(&platform);
  const int code = RunApplication();
  SetPlatform(nullptr);
  return code;
}
