"""Every example of the docstrings runs and shows what it says."""

import doctest
import os

import numpy as np

import swirlwarp


def test_docstring_examples(tmp_path):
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
