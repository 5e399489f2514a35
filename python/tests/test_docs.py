"""Every example of the docstrings runs and shows what it says."""

import doctest
import importlib.util
import os
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import swirlwarp


def test_docstring_examples(tmp_path, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))  # the examples' folders
    globs = {"np": np, "os": os, "swirlwarp": swirlwarp, "folder": str(tmp_path)}
    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    tests = [t for t in finder.find(swirlwarp, "swirlwarp", globs=globs) if t.examples]
    names = {t.name.split(".")[-1] for t in tests}
    for public in swirlwarp.__all__:
        if callable(getattr(swirlwarp, public)):
            assert public in names, "%s has no example" % public
    for test in tests:
        runner.run(test)
    assert runner.failures == 0, "%d of %d examples failed (see above)" % (runner.failures, runner.tries)


def test_the_stubs_match_the_functions():
    import ast
    import inspect

    stub = os.path.join(os.path.dirname(swirlwarp.__file__), "__init__.pyi")
    tree = ast.parse(open(stub).read())
    stubbed = {node.name: node for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    for public in swirlwarp.__all__:
        value = getattr(swirlwarp, public)
        if not callable(value) or isinstance(value, type):
            assert public in stubbed or any(isinstance(n, ast.AnnAssign) and n.target.id == public
                                            for n in tree.body), public
            continue
        node = stubbed[public]
        args = node.args
        stub_params = [(a.arg, "positional") for a in args.args] + [(a.arg, "keyword") for a in args.kwonlyargs]
        real = inspect.signature(value).parameters.values()
        real_params = [(p.name, "keyword" if p.kind is p.KEYWORD_ONLY else "positional") for p in real]
        assert stub_params == real_params, public
    assert "ReadError" in stubbed


def run_here(args, cwd, tmp, **kwargs):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(swirlwarp.__file__)), TMPDIR=str(tmp))
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, env=env, timeout=300, **kwargs)


def test_the_examples_run_under_plain_doctest(tmp_path):
    done = run_here([sys.executable, "-m", "doctest", os.path.join(os.path.dirname(swirlwarp.__file__), "__init__.py")],
                    tmp_path, tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_version_is_the_clis(cli):
    assert swirlwarp.__version__ == subprocess.run([cli, "--version"], capture_output=True,
                                                   text=True).stdout.split()[1]
    assert swirlwarp.__version__[0].isdigit()


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "docs", "unroll_retina.py")


@pytest.mark.skipif(importlib.util.find_spec("skimage") is None or importlib.util.find_spec("matplotlib") is None,
                    reason="needs scikit-image and matplotlib")
def test_the_worked_example_writes_where_it_is_told(tmp_path):
    tracked = os.path.join(ROOT, "docs", "python-unroll-retina.png")
    before = open(tracked, "rb").read() if os.path.exists(tracked) else None
    done = run_here([sys.executable, SCRIPT], tmp_path, tmp_path)
    assert done.returncode == 0, done.stderr
    assert open(tmp_path / "python-unroll-retina.png", "rb").read()[:8] == b"\x89PNG\r\n\x1a\n"
    done = run_here([sys.executable, SCRIPT, str(tmp_path / "mine.png")], ROOT, tmp_path)
    assert done.returncode == 0, done.stderr
    assert os.path.getsize(tmp_path / "mine.png") > 1000
    assert (open(tracked, "rb").read() if os.path.exists(tracked) else None) == before
