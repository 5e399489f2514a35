"""Timing and medians shared by the benchmark scripts.

Every figure here is a median; a warm-up run, where there is one, is run and
dropped. The scripts check their output before they call any of these.
"""

import os
import resource
import signal
import statistics
import subprocess
import sys
import time


def find_built(root, name, builds, given, flag):
    """The program given, else bin/name in the first of root's build folders
    that has it; exits naming flag when none does."""
    if given:
        return given
    for build in builds:
        path = os.path.join(root, build, "bin", name)
        if os.path.exists(path):
            return path
    sys.exit("%s not found: build it or pass %s" % (name, flag))


def seconds(action):
    """The wall-clock time of one call of action."""
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def median_time(action, runs, before=None):
    """The median time of runs calls of action, after one untimed warm-up
    call. before, if given, runs untimed ahead of every call (the warm-up's
    too), e.g. to remove the file the call writes."""
    times = []
    for i in range(runs + 1):
        if before:
            before()
        elapsed = seconds(action)
        if i:
            times.append(elapsed)
    return statistics.median(times)


def interleaved(measures, runs, warm_up=True):
    """Each measure's samples over runs rounds, every measure once a round in
    turn, so that a slow spell of the shared machine falls on all alike. A
    measure returns its own sample (seconds, or whatever it measures). With
    warm_up, one more round goes first and is dropped."""
    samples = [[] for _ in measures]
    for round_index in range(runs + (1 if warm_up else 0)):
        for k, measure in enumerate(measures):
            sample = measure()
            if round_index or not warm_up:
                samples[k].append(sample)
    return samples


def median_times(calls, runs, rounds=3):
    """Medians of each call's times: in each of a few rounds every call in
    turn, first once untimed (maps made, memory touched, and the threads a
    peer left spinning gone quiet), then runs times in a row, so that a change
    in the shared machine's load touches all alike. A call that takes over a
    second is timed once a round."""
    times = [[] for _ in calls]
    for _ in range(rounds):
        for k, call in enumerate(calls):
            call()
            for _ in range(runs):
                times[k].append(seconds(call))
                if times[k][-1] > 1.0:
                    break
    return [statistics.median(t) for t in times]


def run_process(command, prefix=()):
    """Runs prefix + command, its output dropped; returns its wall-clock
    seconds, or raises with command's error output if it fails."""
    start = time.perf_counter()
    done = subprocess.run(list(prefix) + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s"
                           % (" ".join(command), done.returncode, done.stderr.decode(errors="replace").strip()))
    return elapsed


def run_under_time(command, report, time_tool="/usr/bin/time"):
    """Runs command under GNU time; returns (seconds, peak resident set in
    KiB), or raises with its error output if it fails.

    The peak comes from GNU time, not from this script's own wait: a child
    forked from this large Python process would inherit its high-water mark.
    """
    elapsed = run_process(command, [time_tool, "-f", "%M", "-o", report])
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def peak_run(command, report, env=None, timeout=None, limit_bytes=0, time_tool="/usr/bin/time"):
    """Runs command under GNU time: (peak resident set in KiB, seconds, None),
    or (None, seconds, why) when it failed (the last line of its error output)
    or ran past timeout seconds; limit_bytes caps its address space."""
    def cap():
        if limit_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    start = time.monotonic()
    process = subprocess.Popen([time_tool, "-f", "%M", "-o", report] + list(command), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env, preexec_fn=cap, start_new_session=True)
    try:
        _, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None, time.monotonic() - start, "timed out after %g s" % timeout
    seconds = time.monotonic() - start
    if process.returncode != 0:
        return None, seconds, (stderr.decode(errors="replace").strip().splitlines() or [""])[-1]
    with open(report) as f:
        return int(f.read().split()[-1]), seconds, None
