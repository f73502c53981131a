"""Builds vexmora for Python: the extension vexmora._core comes from the project's CMake (the target
vexmora_python over libvexmora), the rest of the package is plain Python."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\w+\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        # VEXMORA_BUILD_DIR: a CMake build folder of its own (the tests build the wheel out of the tree).
        build = pathlib.Path(os.environ.get("VEXMORA_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake").resolve()
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DVX_BUILD_TESTS=OFF", "-DVX_WERROR=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "vexmora_python", "-j",
                        os.environ.get("VEXMORA_BUILD_JOBS", str(os.cpu_count() or 2))], check=True)
        built = next((build / "python" / "vexmora").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["vexmora"],
    package_data={"vexmora": ["py.typed", "_core.pyi"]},
    ext_modules=[CMakeExtension("vexmora._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
