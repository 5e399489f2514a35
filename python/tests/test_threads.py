"""Calls from several threads, the number of threads a call uses, and stopping
a long call."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import swirlwarp
from conftest import detailed, write_pnm


def run_python(code, timeout=60, **kwargs):
    """code in a fresh interpreter that imports the same swirlwarp."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(swirlwarp.__file__))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout, env=env, **kwargs)


def test_reading_from_threads_before_numpy_is_imported_does_not_deadlock(tmp_path):
    path = os.path.join(tmp_path, "a.ppm")
    write_pnm(path, detailed(40, 50, seed=3))
    done = run_python("""
        import sys, threading
        import swirlwarp
        shapes = []
        threads = [threading.Thread(target=lambda: shapes.append(swirlwarp.read(%r).shape)) for _ in range(8)]
        for t in threads: t.start()
        for t in threads: t.join(10)
        print(sorted(set(shapes)), sum(t.is_alive() for t in threads))
        sys.stdout.flush()
        import os; os._exit(0)
    """ % path, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[0] == "[(40, 50, 3)] 0"
