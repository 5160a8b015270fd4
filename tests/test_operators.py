"""The operators +, |, <<= and Forward.set, and what becomes a child."""

import pytest

import tessaline as ts

L = ts.Literal


def group_parse(element, text):
    return ts.Group(element).parse_string(text)


def combined(element, text):
    return ts.Combine(element).parse_string(text)


class RightAdder:
    """A foreign type that would like to handle a reflected + and |."""

    def __radd__(self, other):
        return "radd"

    def __ror__(self, other):
        return "ror"


# ---------------------------------------------------------------- result types

def test_plus_of_any_two_elements_is_an_and(sample):
    other = ts.Char("z")
    assert type(sample + other) is ts.And
    assert type(other + sample) is ts.And
    assert type(sample + sample) is ts.And


def test_bar_of_any_two_elements_is_a_match_first_unless_left_is_and(sample):
    other = ts.Char("z")
    assert type(other | sample) is ts.MatchFirst
    if type(sample) is ts.And:
        with pytest.raises(TypeError):
            sample | other
    else:
        assert type(sample | other) is ts.MatchFirst


# ---------------------------------------------------------------- bad operands

@pytest.mark.parametrize("right", ["b", None, 1, [L("b")], (L("b"),), L, RightAdder()])
@pytest.mark.parametrize("left", [
    lambda: L("a"),
    lambda: L("a") + L("b"),
    lambda: L("a") | L("b"),
    lambda: ts.Forward(),
    lambda: ts.rest_of_line(),
])
def test_plus_with_non_element_on_the_right(error_text, left, right):
    assert error_text(ValueError, lambda: left() + right) == "Unsupported operand type for +"


@pytest.mark.parametrize("right", ["b", None, 1, [L("b")], L, RightAdder()])
@pytest.mark.parametrize("left", [
    lambda: ts.Word("ab"),
    lambda: L("a") | L("b"),
    lambda: ts.Empty(),
])
def test_bar_with_non_element_on_the_right(error_text, left, right):
    assert error_text(ValueError, lambda: left() | right) == "Unsupported operand type for |"


@pytest.mark.parametrize("left", ["b", None, 1, 1.5, [1], (1,), b"x"])
@pytest.mark.parametrize("right", [lambda: L("a"), lambda: L("a") + L("b"), lambda: ts.Word("ab")])
def test_non_element_on_the_left_gives_type_error(left, right):
    with pytest.raises(TypeError):
        left + right()
    with pytest.raises(TypeError):
        left | right()


@pytest.mark.parametrize("right", [lambda: L("c"), lambda: L("c") + L("d"), lambda: "c", lambda: None])
def test_and_has_no_bar(right):
    with pytest.raises(TypeError):
        (L("a") + L("b")) | right()


def test_in_place_forms_rebind_to_new_objects():
    a, b, c = L("a"), L("b"), L("c")
    x = a + b
    before = x
    x += c
    assert x is not before and type(x) is ts.And
    assert combined(before, "ab") == ["ab"]
    assert combined(x, "abc") == ["abc"]

    m = a | b
    before_m = m
    m |= c
    assert m is not before_m and type(m) is ts.MatchFirst
    assert group_parse(m, "c") == [["c"]]
    with pytest.raises(ValueError):
        group_parse(before_m, "c")

    y = a + b
    with pytest.raises(TypeError):
        y |= c
    assert combined(y, "ab") == ["ab"]


# ---------------------------------------------------------------- what becomes a child

def test_match_first_on_the_left_of_plus_stays_one_child():
    element = (L("a") | L("b")) + L("c")
    assert group_parse(element, "bc") == [["b", "c"]]
    assert group_parse(element, "ac") == [["a", "c"]]


def test_match_first_on_the_right_of_plus_stays_one_child():
    element = L("a") + (L("b") | L("c"))
    assert group_parse(element, "ac") == [["a", "c"]]
    assert group_parse(element, "ab") == [["a", "b"]]


def test_and_on_the_right_of_bar_stays_one_alternative():
    element = L("c") | (L("a") + L("b"))
    assert group_parse(element, "ab") == [["a", "b"]]
    assert group_parse(element, "c") == [["c"]]


@pytest.mark.parametrize("build, texts", [
    (lambda: (L("a") + L("b")) + (L("c") + L("d")), ["abcd", "a b c d"]),
    (lambda: L("a") + (L("b") + L("c") + L("d")), ["abcd", "a bc d"]),
    (lambda: ((L("a") + L("b")) + L("c")) + L("d"), ["abcd"]),
    (lambda: L("a") + ts.Group(L("b") + L("c")) + L("d"), ["abcd"]),
])
def test_sequences_join_in_order(build, texts):
    element = build()
    for text in texts:
        tokens = group_parse(element, text)[0]
        assert "".join(t if isinstance(t, str) else "".join(t) for t in tokens) == "abcd"


@pytest.mark.parametrize("build, alternatives", [
    (lambda: (L("a") | L("b")) | (L("c") | L("d")), "abcd"),
    (lambda: L("a") | ts.MatchFirst([L("b"), L("c")]), "abc"),
    (lambda: ts.MatchFirst([ts.MatchFirst([L("a"), L("b")]), L("c")]) | L("d"), "abcd"),
])
def test_alternatives_join_in_order(build, alternatives):
    element = build()
    for letter in alternatives:
        assert group_parse(element, letter) == [[letter]]
    with pytest.raises(ValueError):
        group_parse(element, "z")


@pytest.mark.parametrize("build, message", [
    # The alternatives of a MatchFirst operand are taken over, so the empty
    # MatchFirst contributes nothing and the last alternative is "a" or "b".
    (lambda: L("a") | ts.MatchFirst([]), "Expected 'a'"),
    (lambda: ts.MatchFirst([]) | L("a"), "Expected 'a'"),
    (lambda: (L("a") | ts.MatchFirst([])) | L("b"), "Expected 'b'"),
    # Flattening goes one level deep: a nested MatchFirst stays whole.
    (lambda: L("a") | ts.MatchFirst([L("b"), ts.MatchFirst([])]), "No match found"),
    (lambda: ts.MatchFirst([L("a"), ts.MatchFirst([])]), "No match found"),
])
def test_flattening_of_alternatives_shows_in_the_reported_error(error_text, build, message):
    assert error_text(ValueError, group_parse, build(), "z") == (
        f"ParseException at position 0: {message}")


def test_operands_are_never_changed():
    a, b, c = L("a"), L("b"), L("c")
    x = a + b
    y = x + c
    assert combined(x, "ab") == ["ab"]
    with pytest.raises(ValueError):
        combined(y, "ab")
    assert combined(y, "abc") == ["abc"]
    z = c + x
    assert combined(x, "ab") == ["ab"]
    assert combined(z, "cab") == ["cab"]

    m = a | b
    n = m | c
    assert group_parse(n, "c") == [["c"]]
    with pytest.raises(ValueError):
        group_parse(m, "c")


def test_same_element_twice():
    a = L("a")
    assert combined(a + a, "aa") == ["aa"]
    assert group_parse(a | a, "a") == [["a"]]


def test_plus_and_bar_share_children_with_the_operands():
    fwd = ts.Forward()
    seq = fwd + L("a")
    alt = L("x") | fwd
    fwd <<= L("b")
    assert combined(seq, "ba") == ["ba"]
    assert group_parse(alt, "b") == [["b"]]


def test_foreign_reflected_operator_is_not_consulted(error_text):
    # The element's own slot ends the operation with its ValueError.
    assert error_text(ValueError, lambda: L("a") + RightAdder()) == "Unsupported operand type for +"
    assert error_text(ValueError, lambda: L("a") | RightAdder()) == "Unsupported operand type for |"


# ---------------------------------------------------------------- <<= and Forward.set

def test_ilshift_keeps_the_forward_object():
    fwd = ts.Forward()
    same = fwd
    fwd <<= L("a")
    assert fwd is same
    assert fwd.parse_string("a") == ["a"]


def test_ilshift_replaces_the_target():
    fwd = ts.Forward()
    fwd <<= L("a")
    fwd <<= L("b")
    assert fwd.parse_string("b") == ["b"]
    with pytest.raises(ValueError):
        fwd.parse_string("a")


@pytest.mark.parametrize("bad", ["x", None, 1, [L("a")]])
def test_ilshift_with_non_element_leaves_forward_alone(error_text, bad):
    unset = ts.Forward()

    def bind(target):
        nonlocal unset
        unset <<= target

    assert error_text(ValueError, bind, bad) == "Unsupported parser element type"
    assert error_text(ValueError, unset.parse_string, "a") == (
        "ParseException at position 0: Forward not initialized")

    bound = ts.Forward()
    bound <<= L("a")

    def rebind(target):
        nonlocal bound
        bound <<= target

    assert error_text(ValueError, rebind, bad) == "Unsupported parser element type"
    assert bound.parse_string("a") == ["a"]


@pytest.mark.parametrize("left", [lambda: L("a"), lambda: L("a") + L("b"),
                                  lambda: L("a") | L("b"), lambda: 1, lambda: "x"])
def test_ilshift_needs_a_forward_on_the_left(left):
    target = left()
    with pytest.raises(TypeError):
        target <<= ts.Forward()


def test_set_returns_none_and_replaces_the_target():
    fwd = ts.Forward()
    fwd <<= L("a")
    assert fwd.set(L("b")) is None
    assert fwd.parse_string("b") == ["b"]
    assert fwd.set(expr=L("c")) is None
    assert fwd.parse_string("c") == ["c"]
    with pytest.raises(ValueError):
        fwd.parse_string("b")


def test_set_accepts_the_forward_itself():
    fwd = ts.Forward()
    assert fwd.set(fwd) is None
    fwd2 = ts.Forward()
    fwd2 <<= fwd2


@pytest.mark.parametrize("call, exc_type, message", [
    (lambda f: f.set(), TypeError,
     "Forward.set() missing 1 required positional argument: 'expr'"),
    (lambda f: f.set(L("a"), L("b")), TypeError,
     "Forward.set() takes 1 positional arguments but 2 were given"),
    (lambda f: f.set(target=L("a")), TypeError,
     "Forward.set() got an unexpected keyword argument 'target'"),
    (lambda f: f.set(L("a"), expr=L("b")), TypeError,
     "Forward.set() got multiple values for argument 'expr'"),
    (lambda f: f.set("x"), ValueError, "Unsupported parser element type"),
    (lambda f: f.set(None), ValueError, "Unsupported parser element type"),
])
def test_set_faults_leave_the_target(error_text, call, exc_type, message):
    fwd = ts.Forward()
    fwd <<= L("a")
    assert error_text(exc_type, call, fwd) == message
    assert fwd.parse_string("a") == ["a"]


def test_target_change_reaches_every_grammar_holding_the_forward():
    fwd = ts.Forward()
    seq = fwd + L("a")
    wrapped = ts.Group(fwd)
    alternatives = L("q") | fwd
    fwd <<= L("b")
    assert combined(seq, "ba") == ["ba"]
    assert wrapped.parse_string("b") == [["b"]]
    fwd.set(L("c"))
    assert combined(seq, "ca") == ["ca"]
    assert wrapped.parse_string("c") == [["c"]]
    assert group_parse(alternatives, "c") == [["c"]]
