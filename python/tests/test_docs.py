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
