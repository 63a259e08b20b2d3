"""The module as a package: its version, docstrings and the stubs of the compiled part."""

import ast
import inspect
import pathlib

import rmacsim
from rmacsim import _core, plan, teletraffic
from conftest import run


def test_version_is_the_programs():
    assert run("rmacsweep", "--version").stdout == f"rmacsweep {rmacsim.__version__}\n"


def test_every_public_function_has_a_docstring():
    for module in (rmacsim, plan, teletraffic, _core):
        names = getattr(module, "__all__", [n for n in dir(module) if not n.startswith("_")])
        for name in names:
            member = getattr(module, name)
            if inspect.isfunction(member) or inspect.isclass(member) or inspect.isbuiltin(member):
                assert (member.__doc__ or "").strip(), f"{module.__name__}.{name}"


def test_the_stubs_name_everything_the_compiled_part_has():
    stub = ast.parse((pathlib.Path(_core.__file__).parent / "_core.pyi").read_text())
    named = {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    named |= {n.target.id for n in stub.body if isinstance(n, ast.AnnAssign)}
    public = {n for n in dir(_core) if not n.startswith("_")} | {"__version__"}
    assert named == public
