"""Builds pelk._pelk with the project's CMake build (the library linked in
statically) for the interpreter that runs this, then packages it."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def version():
    with open(os.path.join(ROOT, "tta", "include", "tta", "tta.h"), encoding="utf-8") as f:
        text = f.read()
    parts = [re.search(r"#define TTA_VERSION_%s (\d+)" % p, text).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DPython3_EXECUTABLE=" + sys.executable, "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
            "-DPELK_BUILD_PYTHON=ON", "-DPELK_BUILD_TESTS=OFF", "-DPELK_BUILD_TOOLS=OFF",
            "-DPELK_BUILD_COMPONENT=OFF", "-DPELK_BUILD_BENCH=OFF", "-DPELK_BUILD_EXAMPLES=OFF",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = str(min(os.cpu_count() or 1, 8))
        subprocess.run(["cmake", "--build", build, "--target", "pelk_python", "--parallel", jobs], check=True)
        built = os.path.join(build, "python", "pelk", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(version=version(), ext_modules=[Extension("pelk._pelk", sources=[])], cmdclass={"build_ext": CMakeBuild})
