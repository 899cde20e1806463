"""Builds the Python package `quorvell`: its compiled part by CMake (the
target quorvell_python of this source tree), its Python files from python/.

    pip install --no-build-isolation .
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    """The version in the top CMakeLists.txt's project(), the one place it is kept."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(quorvell\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DQUORVELL_BUILD_TESTS=OFF", "-DQUORVELL_BUILD_BENCHMARKS=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", str(build), "--target", "quorvell_python", "-j", jobs], check=True)
        built = next((build / "python" / "quorvell").glob("_quorvell*"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["quorvell"],
    package_dir={"": "python"},
    package_data={"quorvell": ["py.typed", "_quorvell.pyi"]},
    ext_modules=[CMakeExtension("quorvell._quorvell")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
