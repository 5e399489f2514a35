#!/usr/bin/env bash
# Installs the Python module as a user would (docs/python.md, "Installing it"): a venv
# on Debian's /usr/bin/python3 that sees the system's packages, and pip
# building ./python without fetching anything. Then runs the module's tests
# on that module, from outside the source tree, checking it is the one that
# was installed. Needs build/bin/swirlwarp-cli (the tests compare with it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
venv=$root/build/venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
PIP_NO_INDEX=1 "$venv/bin/pip" install --quiet --no-build-isolation ./python
site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
cd "$venv"
env -u PYTHONPATH SWIRLWARP_EXPECT_MODULE_IN="$site/swirlwarp" SWIRLWARP_CLI="$root/build/bin/swirlwarp-cli" \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
