"""Calls from several threads, the number of threads a call uses, and stopping
a long call."""

import os
import signal
import subprocess
import sys
import textwrap
import time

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


CALLS = [
    ("rect_to_polar", lambda a, **k: swirlwarp.rect_to_polar(a, filter="bilinear", **k)),
    ("polar_to_rect", lambda a, **k: swirlwarp.polar_to_rect(a, filter="box", **k)),
    ("warp best", lambda a, **k: swirlwarp.warp(a, "polar-to-rect", size=(700, 90), **k)),
    ("warp cubic", lambda a, **k: swirlwarp.warp(a, "rect-to-polar", sampler="cubic", size=(500, 400), **k)),
]


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c[0])
def test_the_result_is_the_same_for_any_number_of_threads(call):
    a = detailed(480, 640, seed=11)
    swirlwarp._clear_caches()
    results = []
    for threads in (1, 2, swirlwarp._core.default_thread_count(), None):
        swirlwarp._clear_caches()  # the maps too are made afresh with this count
        results.append(call[1](a, threads=threads))
    for r in results[1:]:
        np.testing.assert_array_equal(r, results[0])


def test_read_and_write_are_the_same_for_any_number_of_threads(tmp_path):
    a = detailed(1500, 1200, seed=12)  # large enough to be split
    written = []
    for threads in (1, 2, 5, None):
        path = os.path.join(tmp_path, "t%s.png" % threads)
        swirlwarp.write(path, a, threads=threads)
        written.append(open(path, "rb").read())
        np.testing.assert_array_equal(swirlwarp.read(path, threads=threads), a)
    assert all(w == written[0] for w in written)


@pytest.mark.parametrize("value", [0, -1, 1.5, "2", True])
def test_a_count_below_one_or_not_whole_is_refused(value):
    a = np.zeros((4, 4, 3), np.uint8)
    for call in (lambda: swirlwarp.rect_to_polar(a, threads=value), lambda: swirlwarp.warp(a, "polar-to-rect", threads=value),
                 lambda: swirlwarp.read(__file__, threads=value)):
        with pytest.raises(ValueError, match="threads"):
            call()


@pytest.mark.skipif(not hasattr(os, "sched_getaffinity") or len(os.sched_getaffinity(0)) < 2,
                    reason="needs two CPUs")
@pytest.mark.parametrize("cpus,expected", [("0", "1"), ("0,1", "2")])
def test_the_default_is_the_cpus_the_process_may_run_on(cpus, expected):
    done = run_python("import swirlwarp; print(swirlwarp._core.default_thread_count())")
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) == len(os.sched_getaffinity(0))
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(swirlwarp.__file__)))
    pinned = subprocess.run(["taskset", "-c", cpus, sys.executable, "-c",
                             "import swirlwarp; print(swirlwarp._core.default_thread_count())"],
                            capture_output=True, text=True, env=env, timeout=60)
    assert pinned.returncode == 0, pinned.stderr
    assert pinned.stdout.strip() == expected


@pytest.mark.parametrize("options", [["-c", "rect-to-polar", "-f", "bilinear"], ["-q", "-c", "polar-to-rect"]],
                         ids=["exact", "general"])
def test_the_cli_writes_the_same_bytes_for_any_number_of_threads(tmp_path, cli, options):
    source = os.path.join(tmp_path, "in.ppm")
    write_pnm(source, detailed(600, 700, seed=13))
    written = []
    for threads in ([], ["--threads", "1"], ["--threads=2"], ["--threads", "7"]):
        out = os.path.join(tmp_path, "out%d.bmp" % len(written))
        done = subprocess.run([cli, *options, *threads, "-o", out, source], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        written.append(open(out, "rb").read())
    assert all(w == written[0] for w in written)


def interrupted(code, tmp_path, after=1.0):
    """Runs code, which prints "start" before its long call, and sends it
    SIGINT `after` seconds later; its output, and the seconds from the signal
    to the line "caught TIME" it prints on KeyboardInterrupt."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(swirlwarp.__file__)))
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env, cwd=tmp_path)
    try:
        assert child.stdout.readline() == "start\n"
        time.sleep(after)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 0, err
    caught = [line for line in out.splitlines() if line.startswith("caught ")]
    assert caught, out + err
    return out, float(caught[0].split()[1]) - sent


def test_ctrl_c_stops_a_long_conversion_within_half_a_second(tmp_path):
    out, delay = interrupted("""
        import time, numpy as np, swirlwarp
        a = np.random.default_rng(1).integers(0, 256, (4000, 4000, 3), dtype=np.uint8)
        print("start", flush=True)
        try:
            swirlwarp.warp(a, "polar-to-rect", size=(12000, 4000), threads=1)  # about 4 s
            print("finished")
        except KeyboardInterrupt:
            print("caught", time.monotonic(), flush=True)
        # The map the stopped call was making is not kept half-made.
        again = swirlwarp.warp(a, "polar-to-rect", size=(12000, 4000))
        swirlwarp._clear_caches()
        print("same", bool((again == swirlwarp.warp(a, "polar-to-rect", size=(12000, 4000))).all()))
    """, tmp_path)
    assert "finished" not in out
    assert delay < 0.5
    assert "same True" in out


def test_ctrl_c_stops_a_long_stack_between_frames(tmp_path):
    out, delay = interrupted("""
        import time, numpy as np, swirlwarp
        stack = np.random.default_rng(1).integers(0, 65536, (800, 512, 512), dtype=np.uint16)
        print("start", flush=True)
        try:
            swirlwarp.warp_many(stack, "polar-to-rect", size=(1440, 256), threads=2)  # about 5 s
            print("finished")
        except KeyboardInterrupt:
            print("caught", time.monotonic(), flush=True)
    """, tmp_path)
    assert "finished" not in out
    assert delay < 0.5


def test_ctrl_c_during_a_write_leaves_no_file(tmp_path):
    out, delay = interrupted("""
        import os, time, numpy as np, swirlwarp
        a = np.random.default_rng(1).integers(0, 256, (10000, 10000, 3), dtype=np.uint8)
        print("start", flush=True)
        try:
            swirlwarp.write("big.png", a, threads=1)  # about 4 s
            print("finished")
        except KeyboardInterrupt:
            print("caught", time.monotonic(), flush=True)
        print("left", sorted(os.listdir(".")))
    """, tmp_path, after=1.5)
    assert "finished" not in out
    assert "left []" in out
    assert delay < 0.5


def test_ctrl_c_stops_a_long_read_within_half_a_second(tmp_path):
    # Text samples are parsed on one thread, in one loop of the reader.
    with open(os.path.join(tmp_path, "big.ppm"), "wb") as f:
        f.write(b"P3\n6000 6000\n255\n" + b"17 200 93\n" * (6000 * 6000))
    out, delay = interrupted("""
        import time, swirlwarp
        print("start", flush=True)
        try:
            swirlwarp.read("big.ppm", threads=1)  # about 3.5 s
            print("finished")
        except KeyboardInterrupt:
            print("caught", time.monotonic(), flush=True)
        print("again", swirlwarp.read("big.ppm").shape)
    """, tmp_path)
    assert "finished" not in out
    assert delay < 0.5
    assert "again (6000, 6000, 3)" in out
