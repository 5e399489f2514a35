#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release build
# (the Python module's tests among them), the Python tests again on a
# pip-installed module, then the core's tests under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The Python module's tests once more, on a module pip builds and installs
# into a venv as docs/python.md shows (with Debian's Python, offline).
bash scripts/test_python_install.sh

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWIRLWARP_SANITIZE=ON \
  -DSWIRLWARP_GUI=OFF -DSWIRLWARP_BENCH=OFF
cmake --build build-sanitize -j "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
