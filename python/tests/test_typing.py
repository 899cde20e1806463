"""The package as its users read it: mypy accepts a typed example through the
stubs and rejects a wrong one; help() explains every argument."""

import ast
import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import quorvell

TYPED_EXAMPLE = """
    from typing import Optional
    import numpy as np
    import numpy.typing as npt
    import quorvell

    def kernel(taps: int, seed: Optional[int] = None) -> npt.NDArray[np.float32]:
        return quorvell.generate(taps, dim=2, seed=seed)

    buffer: npt.NDArray[np.float32] = np.empty((4096, 3), np.float32)
    filled: npt.NDArray[np.float32] = quorvell.generate(4096, 3, out=buffer, progress=print)
    seed: Optional[int] = quorvell.last_seed()
    limit: int = quorvell.max_count(np.int64(1)) + quorvell.random_seed()
    box = quorvell.generate(100, 3, shape="box", extent=(2.0, 1.0, 0.5), progression="classic")
    rounded: int = quorvell.max_count(3, shape="ball")
    version: str = quorvell.__version__
    quality = quorvell.prefix_quality(filled)
    lowest: Optional[float] = quality["lowest_rho"]
    found: Optional[int] = quorvell.find_seed(filled[:100])
"""

WRONG_EXAMPLE = """
    import quorvell

    quorvell.generate("256")
    quorvell.generate(256, shape=1)
    text: str = quorvell.max_count(2)
"""


def mypy(tmp_path, source):
    path = tmp_path / "example.py"
    path.write_text(textwrap.dedent(source))
    environment = dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(quorvell.__file__)))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
         str(path)],
        capture_output=True, text=True, env=environment, timeout=300,
    )


def test_mypy_accepts_a_typed_example(tmp_path):
    result = mypy(tmp_path, TYPED_EXAMPLE)
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_rejects_wrong_calls(tmp_path):
    result = mypy(tmp_path, WRONG_EXAMPLE)
    lines = result.stdout.splitlines()
    assert result.returncode == 1
    assert [line.split(":")[1] for line in lines if ": error:" in line] == ["4", "5", "6"], result.stdout


def signature_text(stub):
    """The stub's arguments as Python prints a signature: `count, dim=2, *, out=None`."""
    arguments = stub.args
    defaults = [None] * (len(arguments.args) - len(arguments.defaults)) + arguments.defaults
    parts = [a.arg if d is None else f"{a.arg}={ast.unparse(d)}" for a, d in zip(arguments.args, defaults)]
    if arguments.kwonlyargs:
        parts.append("*")
        parts += [f"{a.arg}={ast.unparse(d)}" if d is not None else a.arg
                  for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    return ", ".join(parts)


@pytest.mark.parametrize("function", [quorvell.generate, quorvell.max_count, quorvell.random_seed,
                                      quorvell.last_seed, quorvell.prefix_quality, quorvell.find_seed])
def test_docstrings_explain_every_argument(function):
    doc = inspect.getdoc(function)
    assert "Returns\n-------" in doc
    stubs = ast.parse(open(os.path.join(os.path.dirname(quorvell.__file__), "_quorvell.pyi")).read())
    stub = next(node for node in stubs.body if isinstance(node, ast.FunctionDef) and node.name == function.__name__)
    names = [argument.arg for argument in stub.args.args + stub.args.kwonlyargs]
    # The first line is the signature, as for functions written in Python.
    assert doc.splitlines()[0] == f"{function.__name__}({signature_text(stub)})"
    for name in names:
        assert f"\n{name} : " in doc, f"{function.__name__}: {name} is not explained"
    if names:
        assert "Parameters\n----------" in doc and "Raises\n------" in doc


def test_the_package_names_what_it_exports():
    public = [name for name in dir(quorvell._quorvell) if not name.startswith("_")]
    assert sorted(quorvell.__all__) == sorted(public + ["__version__"])
