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

# The core on the portable twins of the vector kernels (SWIRLWARP_SIMD off),
# as it builds for any processor: the engine's, readers' and image tests run
# on it, it compiles no intrinsics header, and the general engine gives the
# vector build's bytes.
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=Release -DSWIRLWARP_SIMD=OFF \
  -DSWIRLWARP_GUI=OFF -DSWIRLWARP_BENCH=OFF -DSWIRLWARP_PYTHON=OFF
cmake --build build-portable -j "$(nproc)" --target convert_tests readers_tests image_tests swirlwarp-cli
ctest --test-dir build-portable --output-on-failure -j "$(nproc)" -L '^(convert_tests|readers_tests|image_tests)$'
if ninja -C build-portable -t deps | grep -E '[a-z0-9]*intrin\.h'; then
  echo "FAIL: the portable build includes an intrinsics header"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -seed 7 -size 301x203 plasma:fractal -depth 8 "$work/in.ppm"
for opts in "-c polar-to-rect" "-c rect-to-polar" "-c rect-to-polar -z" "-c polar-to-rect --size 200x20" \
            "-c rect-to-polar --inner-radius 12 --size 250x250" "-c polar-to-rect --log --inner-radius 2 --clockwise" \
            "-c rect-to-polar --log --inner-radius 3 --start-angle 33"; do
  for sampler in best cubic linear nearest; do
    for b in build build-portable; do
      # shellcheck disable=SC2086
      "$b/bin/swirlwarp-cli" $opts --sampler "$sampler" -o "$work/$b.bmp" "$work/in.ppm" > /dev/null
    done
    cmp "$work/build.bmp" "$work/build-portable.bmp" ||
      { echo "FAIL: the portable kernels differ on [$opts --sampler $sampler]"; exit 1; }
  done
done
