#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# is not there yet. Does nothing when everything is installed.
set -euo pipefail

packages=(
  cmake g++ ninja-build
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2
  # a window manager, so that a display test sees the frame a real desktop adds
  openbox
  # the display tests ask the X server which cursor it shows (XFixes) and need
  # a cursor theme with a named wait cursor
  libx11-dev libxfixes-dev libxcursor1 adwaita-icon-theme
  # the reader tests compare with what these tools write and read
  imagemagick netpbm python3-pil
  # TIFF and WebP are read through their libraries; their tests compare with
  # libtiff's and libwebp's tools, OpenCV and Pillow
  pkg-config libtiff-dev libwebp-dev libtiff-tools webp python3-opencv python3-numpy
  # PNG and JPEG through Debian's libraries (the PNG reader inflates with
  # libdeflate); their tests make files with
  # cjpeg and exiftool and decode them with djpeg, and the batch recipe runs
  # GNU parallel
  libpng-dev libdeflate-dev libjpeg62-turbo-dev zlib1g-dev
  libjpeg-turbo-progs libimage-exiftool-perl parallel time
  # the PNG and TIFF writers' tests check every file with pngcheck and
  # tiffinfo and read it back with tifffile, OpenCV and Pillow
  pngcheck python3-tifffile
  # the Python module, its tests, its pip install into a venv, and its benchmark
  python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest
  python3-venv python3-pip python3-setuptools python3-wheel
  python3-matplotlib python3-opencv python3-skimage
  # the Dask recipe of docs/python.md and its test: worker processes on this machine
  python3-dask python3-distributed
  # the geometry dialog's run as a user: clicks and keys, the clipboard, a
  # window manager for the frames, and the screenshot
  xdotool xclip openbox x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
