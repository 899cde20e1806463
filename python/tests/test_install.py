"""The README's way to install the package: `pip install --no-build-isolation .`
in a virtual environment that sees the system's packages, offline."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import library_points

SOURCE = os.environ.get("QUORVELL_SOURCE_DIR")


@pytest.mark.skipif(not SOURCE, reason="QUORVELL_SOURCE_DIR is not set (run the tests through ctest)")
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="builds without the sanitizers anyway")
def test_pip_installs_the_package_into_a_virtual_environment(tmp_path):
    # A copy of the sources, so that the build leaves the tree as it was.
    source = tmp_path / "source"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns(".git", "build*", "node_modules", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    # No index: everything comes from the system's packages.
    environment = dict(os.environ, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    environment.pop("PYTHONPATH", None)
    environment.pop("LD_PRELOAD", None)
    result = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "."], cwd=source,
                            env=environment, capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]

    script = "import sys, quorvell; sys.stdout.buffer.write(quorvell.generate(1000, 3, 77).tobytes()); " \
             "print(quorvell.__file__, file=sys.stderr)"
    run = subprocess.run([str(python), "-c", script], cwd=tmp_path, env=environment, capture_output=True,
                         check=True)
    assert run.stderr.decode().startswith(str(venv))
    np.testing.assert_array_equal(np.frombuffer(run.stdout, np.float32).reshape(1000, 3),
                                  library_points(3, 1000, 77))
