/*
 * Calls ReturnFreedBlocksAtOnce first, then exits with RunCli's status for the arguments after the
 * program's name.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "base/freed_memory.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  ReturnFreedBlocksAtOnce();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunCli(arguments, stdout, stderr);
}
