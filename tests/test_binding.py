"""Argument binding and conversion of the methods, for every class.

Every method of every class runs in the same frame (binding, receiver check,
argument conversion), whatever body answers it, so these checks run over all
26 classes.
"""

import gc
import sys

import pytest

import tessaline as ts

ONE_TEXT = ["parse_string", "search_string"]
ONE_LIST = ["parse_batch", "parse_batch_count"]


class Thing:
    class Inner:
        pass


class Text(str):
    pass


class Items(list):
    pass


def call_name(sample, method):
    return f"{type(sample).__name__}.{method}()"


# ---------------------------------------------------------------- binding faults

@pytest.mark.parametrize("method, param", [
    ("parse_string", "s"), ("search_string", "s"),
    ("parse_batch", "inputs"), ("parse_batch_count", "inputs"),
])
def test_one_parameter_binding_faults(error_text, sample, method, param):
    bound = getattr(sample, method)
    name = call_name(sample, method)
    good = "a" if param == "s" else ["a"]
    assert error_text(TypeError, bound) == (
        f"{name} missing 1 required positional argument: '{param}'")
    assert error_text(TypeError, bound, good, good) == (
        f"{name} takes 1 positional arguments but 2 were given")
    assert error_text(TypeError, bound, good, good, good) == (
        f"{name} takes 1 positional arguments but 3 were given")
    assert error_text(TypeError, bound, good, **{param: good}) == (
        f"{name} got multiple values for argument '{param}'")
    assert error_text(TypeError, bound, bogus=good) == (
        f"{name} got an unexpected keyword argument 'bogus'")
    # too many positionals are reported before keyword faults
    assert error_text(TypeError, bound, good, good, bogus=1) == (
        f"{name} takes 1 positional arguments but 2 were given")
    # keyword faults are reported before missing parameters, and before
    # conversion of the arguments
    assert error_text(TypeError, bound, 1, bogus=1) == (
        f"{name} got an unexpected keyword argument 'bogus'")


def test_transform_string_binding_faults(error_text, sample):
    bound = sample.transform_string
    name = call_name(sample, "transform_string")
    assert error_text(TypeError, bound) == (
        f"{name} missing 2 required positional arguments: 's' and 'replacement'")
    assert error_text(TypeError, bound, "a") == (
        f"{name} missing 1 required positional argument: 'replacement'")
    assert error_text(TypeError, bound, replacement="a") == (
        f"{name} missing 1 required positional argument: 's'")
    assert error_text(TypeError, bound, "a", "b", "c") == (
        f"{name} takes 2 positional arguments but 3 were given")
    assert error_text(TypeError, bound, "a", "b", s="c") == (
        f"{name} got multiple values for argument 's'")
    assert error_text(TypeError, bound, "a", replacement="b", s="c") == (
        f"{name} got multiple values for argument 's'")
    assert error_text(TypeError, bound, "a", "b", replacement="c") == (
        f"{name} got multiple values for argument 'replacement'")
    assert error_text(TypeError, bound, "a", "b", repl="c") == (
        f"{name} got an unexpected keyword argument 'repl'")


# ---------------------------------------------------------------- argument conversion

@pytest.mark.parametrize("value, text", [
    (b"a", "'bytes' object is not an instance of 'str'"),
    (1, "'int' object is not an instance of 'str'"),
    (None, "'None' is not an instance of 'str'"),
    (["a"], "'list' object is not an instance of 'str'"),
    (Thing(), "'Thing' object is not an instance of 'str'"),
    (Thing.Inner(), "'Thing.Inner' object is not an instance of 'str'"),
])
@pytest.mark.parametrize("method", ONE_TEXT)
def test_text_argument_must_be_str(error_text, sample, method, value, text):
    assert error_text(TypeError, getattr(sample, method), value) == f"argument 's': {text}"
    assert error_text(TypeError, getattr(sample, method), s=value) == f"argument 's': {text}"


@pytest.mark.parametrize("value, text", [
    (("a",), "'tuple' object is not an instance of 'list'"),
    ("a", "'str' object is not an instance of 'list'"),
    (None, "'None' is not an instance of 'list'"),
    (iter(["a"]), "'list_iterator' object is not an instance of 'list'"),
    (Thing.Inner(), "'Thing.Inner' object is not an instance of 'list'"),
])
@pytest.mark.parametrize("method", ONE_LIST)
def test_inputs_argument_must_be_list(error_text, sample, method, value, text):
    assert error_text(TypeError, getattr(sample, method), value) == f"argument 'inputs': {text}"


def test_transform_string_converts_s_before_replacement(error_text, sample):
    bound = sample.transform_string
    assert error_text(TypeError, bound, "a", 1) == (
        "argument 'replacement': 'int' object is not an instance of 'str'")
    assert error_text(TypeError, bound, "a", None) == (
        "argument 'replacement': 'None' is not an instance of 'str'")
    assert error_text(TypeError, bound, 1, None) == (
        "argument 's': 'int' object is not an instance of 'str'")
    assert error_text(TypeError, bound, replacement=1, s=b"x") == (
        "argument 's': 'bytes' object is not an instance of 'str'")
    # a bad s is reported even when the replacement cannot be encoded
    assert error_text(TypeError, bound, 1, "\ud800") == (
        "argument 's': 'int' object is not an instance of 'str'")


@pytest.mark.parametrize("call", [
    lambda e: e.parse_string("a\ud800"),
    lambda e: e.search_string("\udc00"),
    lambda e: e.transform_string("\ud800", "x"),
    lambda e: e.transform_string("a", "\ud800"),
])
def test_lone_surrogate_raises_unicode_encode_error(sample, call):
    with pytest.raises(UnicodeEncodeError):
        call(sample)


@pytest.mark.parametrize("call", [
    lambda e: e.parse_string(Text("a")),
    lambda e: e.search_string(Text("a")),
    lambda e: e.transform_string(Text("a"), Text("b")),
    lambda e: e.parse_batch(Items(["a"])),
    lambda e: e.parse_batch_count(Items(["a"])),
])
def test_subclasses_of_str_and_list_are_accepted(sample, call):
    try:
        call(sample)
    except ValueError:
        pass  # a failed parse is fine; only the argument check matters here


def test_keyword_and_positional_calls_agree():
    element = ts.Group(ts.Char("ab"))
    assert element.parse_string(s="ab") == element.parse_string("ab") == [["a"]]
    assert element.search_string(s="abc") == element.search_string("abc")
    assert (element.transform_string(s="cab", replacement="-")
            == element.transform_string(replacement="-", s="cab")
            == element.transform_string("cab", "-") == "c--")
    assert element.parse_batch(inputs=["a", "c"]) == element.parse_batch(["a", "c"])
    assert element.parse_batch_count(inputs=["a", "c"]) == element.parse_batch_count(["a", "c"]) == 1


def test_subclass_text_is_what_is_matched():
    class Upper(str):
        def __str__(self):
            return "zzz"

    assert ts.Char("ab").parse_string(Upper("b")) == ["b"]
    assert ts.Char("ab").transform_string(Upper("xax"), Upper("-")) == "x-x"
    assert type(ts.Char("ab").transform_string(Upper("xax"), "-")) is str


# ---------------------------------------------------------------- receiver

@pytest.mark.parametrize("method", ONE_TEXT + ONE_LIST + ["transform_string"])
def test_unbound_method_refuses_a_receiver_of_another_class(method):
    with pytest.raises(TypeError):
        getattr(ts.Char, method)(ts.Literal("a"), "a")
    with pytest.raises(TypeError):
        getattr(ts.Char, method)("a", "a")
    with pytest.raises(TypeError):
        getattr(ts.Char, method)()


# ---------------------------------------------------------------- references

@pytest.mark.parametrize("call", [
    lambda e, s: e.parse_string(1),
    lambda e, s: e.parse_string(s, s),
    lambda e, s: e.search_string(s, bogus=1),
    lambda e, s: e.transform_string(s, 1),
    lambda e, s: e.parse_batch((s,)),
])
def test_failed_calls_release_their_arguments(call):
    element = ts.Group(ts.Char("a"))
    text = "".join(["a", "b", "c"])
    before = sys.getrefcount(text), sys.getrefcount(element)
    for _ in range(50):
        with pytest.raises(TypeError):
            call(element, text)
    gc.collect()
    assert (sys.getrefcount(text), sys.getrefcount(element)) == before
