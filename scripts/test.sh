#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release build,
# then the readers and fuzz replays again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWIRLWARP_SANITIZE=ON \
  -DSWIRLWARP_GUI=OFF -DSWIRLWARP_BENCH=OFF
cmake --build build-sanitize -j "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
