"""Shared fixtures for the tessaline test-suite.

* ``class_name``: requesting this argument parametrizes a test over the 26
  element classes, in registration order.
* ``sample``: a small, ready-to-use instance of ``class_name``'s class;
  ``sample_factory`` builds more of them.
* ``error_text``: call something that must fail and get the message text,
  checking that the exception type is exactly the one expected.
* ``run_python``: run a snippet in a fresh interpreter, so that a fault which
  would take the whole process down shows up as one failing test.
"""

import subprocess
import sys
import textwrap

import pytest

import tessaline as ts

CLASS_NAMES = [
    "Literal", "Keyword", "Word", "Regex", "And", "MatchFirst", "ZeroOrMore",
    "OneOrMore", "Optional", "Group", "Suppress", "Forward", "Combine",
    "Exactly", "CaselessLiteral", "CaselessKeyword", "Char", "StringStart",
    "StringEnd", "LineStart", "LineEnd", "rest_of_line", "QuotedString",
    "Empty", "NoMatch", "SkipTo",
]


def make_sample(name):
    """A small instance of the class called ``name``."""
    lit = ts.Literal("a")
    if name == "And":
        return lit + ts.Literal("b")
    if name == "Forward":
        fwd = ts.Forward()
        fwd <<= lit
        return fwd
    one_string = {"Literal", "Keyword", "Word", "Regex", "CaselessLiteral",
                  "CaselessKeyword", "Char"}
    one_child = {"ZeroOrMore", "OneOrMore", "Optional", "Group", "Suppress",
                 "Combine", "SkipTo"}
    cls = getattr(ts, name)
    if name in one_string:
        return cls("a")
    if name in one_child:
        return cls(lit)
    if name == "MatchFirst":
        return cls([lit])
    if name == "Exactly":
        return cls(lit, 1)
    return cls()


def pytest_generate_tests(metafunc):
    if "class_name" in metafunc.fixturenames:
        metafunc.parametrize("class_name", CLASS_NAMES)


@pytest.fixture
def sample(class_name):
    return make_sample(class_name)


@pytest.fixture
def sample_factory():
    """make_sample itself, for tests that need several fresh instances."""
    return make_sample


def _error_text(exc_type, func, *args, **kwargs):
    with pytest.raises(Exception) as info:
        func(*args, **kwargs)
    assert type(info.value) is exc_type, (
        f"expected {exc_type.__name__}, got {type(info.value).__name__}: {info.value}")
    return str(info.value)


@pytest.fixture
def error_text():
    return _error_text


def _run_python(code, timeout=300):
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout)
    assert proc.returncode == 0, (
        f"interpreter ended with {proc.returncode}\n"
        f"stdout:\n{proc.stdout[-2000:]}\nstderr:\n{proc.stderr[-2000:]}")
    return proc.stdout


@pytest.fixture
def run_python():
    return _run_python
