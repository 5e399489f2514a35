"""The Dask recipe of docs/python.md ("Many frames on many machines"), as
written there, on a cluster of two worker processes that import the module
from its folder on their PYTHONPATH, against a plain loop."""

import json
import os
import re
import subprocess
import sys
import textwrap

import swirlwarp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def recipe():
    """The Python block of the section, as the page shows it."""
    text = open(os.path.join(ROOT, "docs", "python.md")).read()
    section = text.split("\n## Many frames on many machines\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1, "the section holds one Python block"
    return blocks[0]


DRIVER = """
    import json
    import os
    import numpy as np
    import dask.array as da
    from dask.distributed import Client, LocalCluster
    import swirlwarp
    import recipe

    if __name__ == "__main__":
        rng = np.random.default_rng(5)
        stack = rng.integers(0, 65536, (21, 96, 128), dtype=np.uint16)
        frames = da.from_array(stack, chunks=(4, -1, -1))  # six tasks, the last of one frame
        with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            strips = recipe.unroll_stack(frames).compute()
            workers = client.run(os.getpid)
            modules = set(client.run(lambda: __import__("swirlwarp").__file__).values())
        expected = np.stack([swirlwarp.warp(f, "polar-to-rect", **recipe.OPTIONS) for f in stack])
        assert strips.dtype == expected.dtype and strips.shape == expected.shape, (strips.shape, expected.shape)
        assert np.array_equal(strips, expected)
        assert len(set(workers.values()) - {os.getpid()}) == 2, workers
        print("equal", strips.shape)
        print(json.dumps(sorted(modules)))
"""


def test_the_recipe_on_two_worker_processes_equals_a_loop(tmp_path):
    # No skip: scripts/setup.sh installs Dask, and a missing Dask should fail here.
    (tmp_path / "recipe.py").write_text(recipe())
    (tmp_path / "driver.py").write_text(textwrap.dedent(DRIVER))
    package = os.path.dirname(os.path.dirname(swirlwarp.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([package, str(tmp_path)]))
    done = subprocess.run([sys.executable, str(tmp_path / "driver.py")], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.strip().splitlines()
    assert lines[-2] == "equal (21, 256, 1440)", done.stdout
    # The workers imported the module under test.
    assert {os.path.realpath(m) for m in json.loads(lines[-1])} == {os.path.realpath(swirlwarp.__file__)}
