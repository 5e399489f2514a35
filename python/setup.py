"""Builds swirlwarp._swirlwarp with the project's own CMake build.

The extension is not compiled by setuptools: its build step configures the
whole project (GUI, tests and benchmarks off) with the project's flags, among
them -ffp-contract=off, which keeps the exact engine exact, builds the module's
target for the Python running this script, and copies the module into place.
"""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "CMakeLists.txt").exists():
            raise RuntimeError("build from the project's folder: %s has no CMakeLists.txt" % ROOT)
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DSWIRLWARP_GUI=OFF", "-DSWIRLWARP_TESTS=OFF", "-DSWIRLWARP_BENCH=OFF",
                     "-DSWIRLWARP_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "swirlwarp_python", "-j", jobs])
        built = build_dir / "python" / "swirlwarp" / ("_swirlwarp" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not built.exists():
            raise RuntimeError("CMake did not build %s (are python3-dev and pybind11-dev installed?)" % built)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("swirlwarp._swirlwarp", sources=[])], cmdclass={"build_ext": CMakeBuild})
