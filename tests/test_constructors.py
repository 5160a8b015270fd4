"""Constructors of the leaf and combinator classes: binding, conversion, errors."""

import pytest

import tessaline as ts

L = ts.Literal


class Text(str):
    pass


class Items(list):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# ---------------------------------------------------------------- binding

@pytest.mark.parametrize("call, message", [
    (lambda: ts.Literal(),
     "Literal.__new__() missing 1 required positional argument: 's'"),
    (lambda: ts.Keyword(),
     "Keyword.__new__() missing 1 required positional argument: 's'"),
    (lambda: ts.Char(),
     "Char.__new__() missing 1 required positional argument: 's'"),
    (lambda: ts.Regex(),
     "Regex.__new__() missing 1 required positional argument: 'pattern'"),
    (lambda: ts.Word(),
     "Word.__new__() missing 1 required positional argument: 'init_chars'"),
    (lambda: ts.Word(body_chars="a"),
     "Word.__new__() missing 1 required positional argument: 'init_chars'"),
    (lambda: ts.Optional(),
     "Optional.__new__() missing 1 required positional argument: 'expr'"),
    (lambda: ts.SkipTo(),
     "SkipTo.__new__() missing 1 required positional argument: 'expr'"),
    (lambda: ts.MatchFirst(),
     "MatchFirst.__new__() missing 1 required positional argument: 'exprs'"),
    (lambda: ts.Exactly(),
     "Exactly.__new__() missing 2 required positional arguments: 'expr' and 'count'"),
    (lambda: ts.Exactly(L("a")),
     "Exactly.__new__() missing 1 required positional argument: 'count'"),
    (lambda: ts.Exactly(count=1),
     "Exactly.__new__() missing 1 required positional argument: 'expr'"),
    (lambda: ts.Literal("a", "b"),
     "Literal.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: ts.Group(L("a"), L("b")),
     "Group.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: ts.Exactly(L("a"), 1, 2),
     "Exactly.__new__() takes 2 positional arguments but 3 were given"),
    (lambda: ts.Word("a", "b", "c"),
     "Word.__new__() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: ts.QuotedString('"', None, False, True, 1),
     "QuotedString.__new__() takes from 0 to 4 positional arguments but 5 were given"),
    (lambda: ts.Empty(1),
     "Empty.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: ts.Forward(1),
     "Forward.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: ts.rest_of_line(1, 2),
     "rest_of_line.__new__() takes 0 positional arguments but 2 were given"),
    (lambda: ts.Empty(x=1),
     "Empty.__new__() got an unexpected keyword argument 'x'"),
    (lambda: ts.Literal(text="a"),
     "Literal.__new__() got an unexpected keyword argument 'text'"),
    (lambda: ts.QuotedString(escape="\\"),
     "QuotedString.__new__() got an unexpected keyword argument 'escape'"),
    (lambda: ts.Literal("a", s="b"),
     "Literal.__new__() got multiple values for argument 's'"),
    (lambda: ts.Word("a", "b", body_chars="c"),
     "Word.__new__() got multiple values for argument 'body_chars'"),
    (lambda: ts.Word("a", init_chars="b"),
     "Word.__new__() got multiple values for argument 'init_chars'"),
    (lambda: ts.Exactly(L("a"), expr=L("b")),
     "Exactly.__new__() got multiple values for argument 'expr'"),
    # binding faults come before any conversion
    (lambda: ts.Literal(1, 2),
     "Literal.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: ts.Literal("a", "b", x=1),
     "Literal.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: ts.Word(x=1),
     "Word.__new__() got an unexpected keyword argument 'x'"),
    (lambda: ts.Exactly("a", -1, 3),
     "Exactly.__new__() takes 2 positional arguments but 3 were given"),
])
def test_binding_faults(error_text, call, message):
    assert error_text(TypeError, call) == message


def test_and_has_no_constructor():
    with pytest.raises(TypeError):
        ts.And()


@pytest.mark.parametrize("build", [
    lambda: ts.Literal(s="a"),
    lambda: ts.Keyword(s="a"),
    lambda: ts.CaselessLiteral(s="a"),
    lambda: ts.CaselessKeyword(s="a"),
    lambda: ts.Char(s="a"),
    lambda: ts.Word(init_chars="a"),
    lambda: ts.Word(body_chars="b", init_chars="a"),
    lambda: ts.Regex(pattern="a"),
    lambda: ts.QuotedString(quote_char="'", esc_char="\\", multiline=True, unquote=False),
    lambda: ts.QuotedString(unquote=False),
    lambda: ts.Optional(expr=L("a")),
    lambda: ts.Group(expr=L("a")),
    lambda: ts.SkipTo(expr=L("a")),
    lambda: ts.Exactly(count=2, expr=L("a")),
    lambda: ts.Exactly(L("a"), count=2),
    lambda: ts.MatchFirst(exprs=[L("a")]),
])
def test_every_parameter_may_be_given_by_keyword(build):
    build()


# ---------------------------------------------------------------- argument types

@pytest.mark.parametrize("call, message", [
    (lambda: ts.Literal(b"a"), "argument 's': 'bytes' object is not an instance of 'str'"),
    (lambda: ts.Literal(None), "argument 's': 'None' is not an instance of 'str'"),
    (lambda: ts.Keyword(1), "argument 's': 'int' object is not an instance of 'str'"),
    (lambda: ts.CaselessLiteral(["a"]), "argument 's': 'list' object is not an instance of 'str'"),
    (lambda: ts.CaselessKeyword(1.5), "argument 's': 'float' object is not an instance of 'str'"),
    (lambda: ts.Char(L("a")), "argument 's': 'Literal' object is not an instance of 'str'"),
    (lambda: ts.Word(None), "argument 'init_chars': 'None' is not an instance of 'str'"),
    (lambda: ts.Word("abc", 1), "argument 'body_chars': 'int' object is not an instance of 'str'"),
    (lambda: ts.Word(1, 2), "argument 'init_chars': 'int' object is not an instance of 'str'"),
    (lambda: ts.Regex(1), "argument 'pattern': 'int' object is not an instance of 'str'"),
    (lambda: ts.Regex(None), "argument 'pattern': 'None' is not an instance of 'str'"),
    (lambda: ts.QuotedString(None),
     "argument 'quote_char': 'None' is not an instance of 'str'"),
    (lambda: ts.QuotedString(1, 2),
     "argument 'quote_char': 'int' object is not an instance of 'str'"),
    (lambda: ts.QuotedString(esc_char=b"\\"),
     "argument 'esc_char': 'bytes' object is not an instance of 'str'"),
    (lambda: ts.QuotedString(multiline=1),
     "argument 'multiline': 'int' object is not an instance of 'bool'"),
    (lambda: ts.QuotedString(multiline=None),
     "argument 'multiline': 'None' is not an instance of 'bool'"),
    (lambda: ts.QuotedString(unquote="yes"),
     "argument 'unquote': 'str' object is not an instance of 'bool'"),
    (lambda: ts.QuotedString('"', "\\", True, 0),
     "argument 'unquote': 'int' object is not an instance of 'bool'"),
    (lambda: ts.MatchFirst((L("a"),)),
     "argument 'exprs': 'tuple' object is not an instance of 'list'"),
    (lambda: ts.MatchFirst(None),
     "argument 'exprs': 'None' is not an instance of 'list'"),
    (lambda: ts.MatchFirst(L("a")),
     "argument 'exprs': 'Literal' object is not an instance of 'list'"),
])
def test_wrong_argument_types(error_text, call, message):
    assert error_text(TypeError, call) == message


@pytest.mark.parametrize("call", [
    lambda: ts.Literal("a\ud800"),
    lambda: ts.Keyword("\udc00"),
    lambda: ts.CaselessLiteral("\ud800"),
    lambda: ts.CaselessKeyword("\ud800"),
    lambda: ts.Char("\ud800"),
    lambda: ts.Word("\ud800"),
    lambda: ts.Word("a", "\ud800"),
    lambda: ts.Regex("\ud800"),
    lambda: ts.QuotedString("\ud800"),
    lambda: ts.QuotedString(esc_char="\udfff"),
])
def test_lone_surrogates_raise_unicode_encode_error(call):
    with pytest.raises(UnicodeEncodeError):
        call()


@pytest.mark.parametrize("build, text, expected", [
    (lambda: ts.Group(ts.Literal(Text("ab"))), "ab", [["ab"]]),
    (lambda: ts.Group(ts.Keyword(Text("ab"))), "ab", [["ab"]]),
    (lambda: ts.CaselessLiteral(Text("ab")), "AB", ["ab"]),
    (lambda: ts.CaselessKeyword(Text("ab")), "AB", ["ab"]),
    (lambda: ts.Char(Text("xb")), "b", ["b"]),
    (lambda: ts.Group(ts.Word(Text("a"), Text("b"))), "abbx", [["abb"]]),
    (lambda: ts.QuotedString(Text("'"), Text("\\")), "'a\\'b'", ["a'b"]),
    (lambda: ts.Group(ts.MatchFirst(Items([ts.Char("b")]))), "b", [["b"]]),
])
def test_str_and_list_subclasses_are_accepted(build, text, expected):
    assert build().parse_string(text) == expected


@pytest.mark.parametrize("build", [
    lambda: ts.Literal(""),
    lambda: ts.Keyword(""),
    lambda: ts.CaselessLiteral(""),
    lambda: ts.CaselessKeyword(""),
    lambda: ts.Char(""),
    lambda: ts.Word(""),
    lambda: ts.Word("", ""),
    lambda: ts.Regex(""),
    lambda: ts.QuotedString(""),
    lambda: ts.QuotedString(esc_char=""),
    lambda: ts.MatchFirst([]),
])
def test_empty_strings_and_lists_are_accepted(build):
    build()


def test_regex_that_does_not_compile_raises_value_error():
    with pytest.raises(ValueError) as info:
        ts.Regex("(")
    assert type(info.value) is ValueError
    assert str(info.value)


def test_word_without_body_chars_equals_word_with_none():
    for text in ["abcab", "abx", "xab", "cba c"]:
        assert (ts.Group(ts.Word("abc")).search_string(text)
                == ts.Group(ts.Word("abc", None)).search_string(text))


# ---------------------------------------------------------------- QuotedString flags

def test_numpy_booleans_are_taken_by_truth_value():
    np = pytest.importorskip("numpy")
    element = ts.QuotedString(multiline=np.True_, unquote=np.False_)
    assert element.parse_string('"a\nb"') == ['"a\nb"']
    element = ts.QuotedString(multiline=np.False_, unquote=np.True_)
    assert element.parse_string('"ab"') == ["ab"]
    with pytest.raises(ValueError):
        element.parse_string('"a\nb"')


# ---------------------------------------------------------------- one-child wrappers

WRAPPERS = ["Optional", "ZeroOrMore", "OneOrMore", "Group", "Suppress", "Combine", "SkipTo"]


@pytest.mark.parametrize("wrapper", WRAPPERS)
@pytest.mark.parametrize("child", ["a", None, 1, [ts.Literal("a")], (ts.Literal("a"),), ts.Literal])
def test_wrappers_refuse_non_elements(error_text, wrapper, child):
    message = error_text(ValueError, getattr(ts, wrapper), child)
    assert message == "Unsupported parser element type"


@pytest.mark.parametrize("wrapper", WRAPPERS)
def test_wrappers_accept_every_element_class(wrapper, sample):
    assert type(getattr(ts, wrapper)(sample)) is getattr(ts, wrapper)


# ---------------------------------------------------------------- Exactly

@pytest.mark.parametrize("count, text, expected", [
    (0, "aaa", []),
    (2, "a a a", ["a", "a"]),
    (True, "aa", ["a"]),
    (Index(3), "aaaa", ["a", "a", "a"]),
])
def test_exactly_accepts_integer_like_counts(count, text, expected):
    assert ts.Exactly(ts.Literal("a"), count).parse_string(text) == expected


def test_exactly_with_the_largest_count_does_not_preallocate(error_text):
    element = ts.Exactly(ts.Literal("a"), 2**64 - 1)
    assert error_text(ValueError, element.parse_string, "aaa") == (
        "ParseException at position 3: Expected 'a'")
    stalled = ts.Exactly(ts.Empty(), 2**64 - 1)
    assert error_text(ValueError, stalled.parse_string, "a") == (
        "ParseException at position 0: No progress in Exactly")


@pytest.mark.parametrize("count", [-1, 2**64, 2**100, -(2**70), Index(-1)])
def test_exactly_count_out_of_range_raises_overflow_error(count):
    with pytest.raises(OverflowError):
        ts.Exactly(ts.Literal("a"), count)


@pytest.mark.parametrize("count, message", [
    (2.0, "argument 'count': 'float' object cannot be interpreted as an integer"),
    ("2", "argument 'count': 'str' object cannot be interpreted as an integer"),
    (None, "argument 'count': 'NoneType' object cannot be interpreted as an integer"),
])
def test_exactly_count_of_wrong_type(error_text, count, message):
    assert error_text(TypeError, ts.Exactly, ts.Literal("a"), count) == message


def test_exactly_converts_count_before_expr(error_text):
    with pytest.raises(OverflowError):
        ts.Exactly("a", -1)
    assert error_text(TypeError, ts.Exactly, "a", 1.5).startswith("argument 'count': ")
    assert error_text(ValueError, ts.Exactly, "a", 2) == "Unsupported parser element type"


# ---------------------------------------------------------------- MatchFirst

@pytest.mark.parametrize("exprs, index", [
    (["b"], 0),
    ([ts.Literal("a"), "b"], 1),
    ([ts.Literal("a"), ts.Char("b"), None], 2),
    ([ts.Literal("a"), [ts.Literal("b")]], 1),
])
def test_match_first_names_the_first_bad_item(error_text, exprs, index):
    assert error_text(ValueError, ts.MatchFirst, exprs) == (
        f"Unsupported expression type at index {index}")


def test_match_first_keeps_duplicates_and_nested_alternatives_in_order(error_text):
    a = ts.Literal("a")
    assert ts.Group(ts.MatchFirst([a, a])).parse_string("a") == [["a"]]
    inner = ts.MatchFirst([ts.Literal("x"), ts.Literal("y")])
    outer = ts.Group(ts.MatchFirst([inner, ts.Literal("z")]))
    assert outer.parse_string("y") == [["y"]]
    assert outer.parse_string("z") == [["z"]]
    # The last alternative's error is reported: with the empty MatchFirst
    # kept as one alternative, its message comes out.
    tail_empty = ts.Group(ts.MatchFirst([ts.Literal("a"), ts.MatchFirst([])]))
    assert error_text(ValueError, tail_empty.parse_string, "q") == (
        "ParseException at position 0: No match found")


def test_empty_match_first_never_matches(error_text):
    element = ts.Group(ts.MatchFirst([]))
    assert error_text(ValueError, element.parse_string, "  x") == (
        "ParseException at position 2: No match found")


def test_match_first_does_not_keep_the_list():
    items = [ts.Literal("a")]
    element = ts.Group(ts.MatchFirst(items))
    items.append(ts.Literal("b"))
    items[0] = ts.Literal("c")
    assert element.parse_string("a") == [["a"]]
    with pytest.raises(ValueError):
        element.parse_string("b")


# ---------------------------------------------------------------- Forward

def test_forward_starts_without_target(error_text):
    assert error_text(ValueError, ts.Forward().parse_string, "a") == (
        "ParseException at position 0: Forward not initialized")


def test_wrapper_built_before_target_sees_it():
    fwd = ts.Forward()
    group = ts.Group(fwd)
    fwd <<= ts.Literal("a")
    assert group.parse_string("a") == [["a"]]
