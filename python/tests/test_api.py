"""The typed surface: the stub describes the extension as it is, and help() tells how to use it."""

import ast
import pathlib
import pydoc

import vexmora
from vexmora import _core

STUB = pathlib.Path(vexmora.__file__).with_name("_core.pyi")


def stub_methods(class_name):
    tree = ast.parse(STUB.read_text())
    [cls] = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == class_name]
    return {f.name: [a.arg for a in f.args.args] for f in cls.body if isinstance(f, ast.FunctionDef)}


def test_the_stub_names_every_method_with_its_arguments():
    for cls in (_core.RecorderCore, _core.EventLoop):
        stub = {n: a for n, a in stub_methods(cls.__name__).items() if not n.startswith("__")}
        assert set(stub) == {n for n in vars(cls) if not n.startswith("__")}, cls
        for name, args in stub.items():
            if args[1:]:
                signature = getattr(cls, name).__doc__.splitlines()[0]
                assert [a.split(":")[0] for a in signature.split("(", 1)[1].split(", ")[1:]] == args[1:], signature


def test_the_version_is_the_librarys_and_the_packages():
    import re
    cmake = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    assert vexmora.__version__ == re.search(r"project\(\w+ VERSION ([0-9.]+)", cmake).group(1)


def test_help_shows_how_to_record():
    text = pydoc.render_doc(vexmora.Recorder, renderer=pydoc.plaintext)
    for expected in ("with vexmora.Recorder(", "push_video(self", "begin_file(self", "on_file_end", "RecorderError"):
        assert expected in text
