"""Leaf elements: literals, keywords, caseless forms, Char, Word, QuotedString
and the positional elements, observed through the generic method bodies.

Classes whose own methods are specialised (Literal, Keyword, Word) are run
inside a Group, whose parse runs the child's parse unchanged.
"""

import pytest

import tessaline as ts


def group_parse(element, text):
    return ts.Group(element).parse_string(text)


def failure(position, message):
    return f"ParseException at position {position}: {message}"


def check(error_text, parse, text, expected):
    """expected: a token list, or (position, message) of the failure."""
    if isinstance(expected, tuple):
        assert error_text(ValueError, parse, text) == failure(*expected)
    else:
        assert parse(text) == expected


# ---------------------------------------------------------------- whitespace at the top

@pytest.mark.parametrize("element, text, expected", [
    (ts.Char("x"), "  x", ["x"]),
    (ts.Char("x"), " \t\r\nx", ["x"]),
    (ts.CaselessLiteral("x"), "\n\nX", ["x"]),
    (ts.CaselessKeyword("x"), "\t x", ["x"]),
    (ts.QuotedString(), '  "x"', ["x"]),
    (ts.Group(ts.Literal("x")), "  x", [["x"]]),
    (ts.Group(ts.Keyword("x")), "  x", [["x"]]),
    (ts.Group(ts.Word("x")), "  xx", [["xx"]]),
    (ts.rest_of_line(), "  x", ["  x"]),
    (ts.rest_of_line(), "\t x \r\ny", ["\t x \r"]),
])
def test_leading_whitespace_is_skipped_except_by_rest_of_line(element, text, expected):
    assert element.parse_string(text) == expected


@pytest.mark.parametrize("prefix", ["\x0b", "\x0c", "\xa0", "\u2003", "\u3000", "\x85"])
def test_other_space_characters_are_not_whitespace(error_text, prefix):
    assert error_text(ValueError, ts.Char("x").parse_string, prefix + "x") == (
        failure(0, "Expected one of 'x'"))
    between = ts.Group(ts.Char("a") + ts.Char("b"))
    assert error_text(ValueError, between.parse_string, "a" + prefix + "b") == (
        failure(1, "Expected one of 'b'"))


# ---------------------------------------------------------------- Literal

@pytest.mark.parametrize("s, text, expected", [
    ("ab", "ab", [["ab"]]),
    ("ab", " \t\r\nab", [["ab"]]),
    ("ab", "abc", [["ab"]]),
    ("ab", "a", (0, "Expected 'ab'")),
    ("ab", "", (0, "Expected 'ab'")),
    ("abc", "abx", (0, "Expected 'abc'")),
    ("ab", "  xab", (2, "Expected 'ab'")),
    ("a", "A", (0, "Expected 'a'")),
    ("", "", [[""]]),
    ("", "xyz", [[""]]),
    ("é", "é", [["é"]]),
    ("é", "e", (0, "Expected 'é'")),
    ("a\x00b", "a\x00b", [["a\x00b"]]),
    ("a\x00b", "a\x00c", (0, "Expected 'a\x00b'")),
    ("{}", "x", (0, "Expected '{}'")),
    ("%s'{0}", "x", (0, "Expected '%s'{0}'")),
])
def test_literal(error_text, s, text, expected):
    check(error_text, ts.Group(ts.Literal(s)).parse_string, text, expected)


def test_literal_fails_at_the_offset_it_is_tried_at(error_text):
    element = ts.Group(ts.Literal("x") + ts.Literal("ab"))
    assert error_text(ValueError, element.parse_string, "x a") == failure(2, "Expected 'ab'")
    assert element.parse_string("x ab") == [["x", "ab"]]


def test_empty_literal_matches_at_the_end_of_the_text():
    element = ts.Group(ts.Literal("a") + ts.Literal(""))
    assert element.parse_string("a") == [["a", ""]]
    assert element.parse_string("a   ") == [["a", ""]]


# ---------------------------------------------------------------- Keyword

@pytest.mark.parametrize("s, text, expected", [
    ("if", "if(", [["if"]]),
    ("if", "if", [["if"]]),
    ("if", "if x", [["if"]]),
    ("if", "if-", [["if"]]),
    ("if", "ifé", [["if"]]),
    ("if", "  if\n", [["if"]]),
    ("if", "ifx", (0, "Expected keyword 'if'")),
    ("if", "if_", (0, "Expected keyword 'if'")),
    ("if", "if9", (0, "Expected keyword 'if'")),
    ("if", "ifZ", (0, "Expected keyword 'if'")),
    ("if", "ié", (0, "Expected keyword 'if'")),
    ("if", "i", (0, "Expected keyword 'if'")),
    ("if", "IF", (0, "Expected keyword 'if'")),
    ("if", " x if", (1, "Expected keyword 'if'")),
    ("é", "é", [["é"]]),
    ("é", "é!", [["é"]]),
    ("é", "éa", (0, "Expected keyword 'é'")),
    ("", "", [[""]]),
    ("", "(", [[""]]),
    ("", "é", [[""]]),
    ("", "a", (0, "Expected keyword ''")),
    ("", "_", (0, "Expected keyword ''")),
    ("", "7", (0, "Expected keyword ''")),
])
def test_keyword(error_text, s, text, expected):
    check(error_text, ts.Group(ts.Keyword(s)).parse_string, text, expected)


def test_keyword_does_not_look_at_the_byte_before():
    element = ts.Group(ts.Literal("el") + ts.Keyword("if"))
    assert element.parse_string("elif x") == [["el", "if"]]


@pytest.mark.parametrize("s, text, expected", [
    ("if", "if elif ifx if", "X elX ifx X"),
    ("if", "", ""),
    ("if", "ifif", "ifX"),
    ("", "ab (", "ab ("),
])
def test_keyword_transform_string(s, text, expected):
    assert ts.Keyword(s).transform_string(text, "X") == expected


# ---------------------------------------------------------------- caseless forms

@pytest.mark.parametrize("element, text, expected", [
    (ts.CaselessLiteral("AbC"), "aBc", ["AbC"]),
    (ts.CaselessLiteral("AbC"), "ABCD", ["AbC"]),
    (ts.CaselessLiteral("AbC"), "  abc", ["AbC"]),
    (ts.CaselessLiteral("AbC"), "abd", (0, "Expected 'AbC' (caseless)")),
    (ts.CaselessLiteral("AbC"), "ab", (0, "Expected 'AbC' (caseless)")),
    (ts.CaselessLiteral("a1_"), "A1_", ["a1_"]),
    (ts.CaselessLiteral("a1_"), "A1-", (0, "Expected 'a1_' (caseless)")),
    # only the ASCII capitals fold
    (ts.CaselessLiteral("é"), "É", (0, "Expected 'é' (caseless)")),
    (ts.CaselessLiteral("É"), "É", ["É"]),
    (ts.CaselessLiteral("["), "{", (0, "Expected '[' (caseless)")),
    (ts.CaselessLiteral("{"), "[", (0, "Expected '{' (caseless)")),
    (ts.CaselessLiteral("@"), "`", (0, "Expected '@' (caseless)")),
    (ts.CaselessLiteral("^"), "~", (0, "Expected '^' (caseless)")),
    (ts.CaselessLiteral("z"), "Z", ["z"]),
    (ts.CaselessLiteral(""), "abc", [""]),
    (ts.CaselessLiteral(""), "", [""]),
    (ts.CaselessKeyword("IF"), "If x", ["IF"]),
    (ts.CaselessKeyword("IF"), "if(", ["IF"]),
    (ts.CaselessKeyword("IF"), "ifé", ["IF"]),
    (ts.CaselessKeyword("IF"), "Ifx", (0, "Expected keyword 'IF' (caseless)")),
    (ts.CaselessKeyword("IF"), "iF_", (0, "Expected keyword 'IF' (caseless)")),
    (ts.CaselessKeyword("IF"), "IF9", (0, "Expected keyword 'IF' (caseless)")),
    (ts.CaselessKeyword(""), "", [""]),
    (ts.CaselessKeyword(""), "(", [""]),
    (ts.CaselessKeyword(""), "abc", (0, "Expected keyword '' (caseless)")),
])
def test_caseless_parse_gives_the_constructor_case(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


@pytest.mark.parametrize("element, text, expected", [
    (ts.CaselessLiteral("abc"), "ABC", [["ABC"]]),
    (ts.CaselessLiteral("ab"), "xAbaBab", [["Ab"], ["aB"], ["ab"]]),
    (ts.CaselessKeyword("if"), "if x IF ifx", [["if"], ["IF"]]),
    (ts.CaselessKeyword("if"), "iFé", [["iF"]]),
])
def test_caseless_search_gives_the_text_case(element, text, expected):
    assert element.search_string(text) == expected


def test_caseless_transform_batch_and_count():
    lit = ts.CaselessLiteral("ab")
    assert lit.transform_string("xAbaB", "-") == "x--"
    assert lit.parse_batch(["AB", " ab", "x", "aBc"]) == [["ab"], [], [], ["ab"]]
    assert lit.parse_batch_count(["AB", " ab", "x", "aBc"]) == 2
    kw = ts.CaselessKeyword("if")
    assert kw.transform_string("IF iFx If", "k") == "k iFx k"
    assert kw.parse_batch(["IF", "ifx", "If("]) == [["if"], [], ["if"]]
    assert kw.parse_batch_count(["IF", "ifx", "If("]) == 2


# ---------------------------------------------------------------- Char

@pytest.mark.parametrize("s, text, expected", [
    ("abc", "b", ["b"]),
    ("abc", "  c", ["c"]),
    ("ab", "ba", ["b"]),
    ("abc", "d", (0, "Expected one of 'abc'")),
    ("abc", "", (0, "Expected one of 'abc'")),
    ("abc", "   ", (3, "Expected one of 'abc'")),
    ("b", " x", (1, "Expected one of 'b'")),
    ("", "a", (0, "Expected one of ''")),
    ("", "", (0, "Expected one of ''")),
    ("\x00", "\x00", ["\x00"]),
    ("{}", "x", (0, "Expected one of '{}'")),
    ("aa", "a", ["a"]),
])
def test_char(error_text, s, text, expected):
    check(error_text, ts.Char(s).parse_string, text, expected)


def test_char_takes_one_character_per_match():
    assert ts.Group(ts.Char("a") + ts.Char("a")).parse_string("aa") == [["a", "a"]]
    assert ts.Char("ab").search_string("abab") == [["a"], ["b"], ["a"], ["b"]]
    assert ts.Char("a").transform_string("banana", "o") == "bonono"
    assert ts.Char("a").parse_batch(["a", " a", "", "ba"]) == [["a"], [], [], []]


# Non-ASCII members are matched by character: a match never starts or ends
# inside a multi-byte character.

@pytest.mark.parametrize("s, text, expected", [
    ("é", "é", ["é"]),
    ("é", "  é", ["é"]),
    ("aé", "é", ["é"]),
    ("é", "éé", ["é"]),
    ("€", "€", ["€"]),
    ("😀", "😀", ["😀"]),
    ("é", "è", (0, "Expected one of 'é'")),
    ("Ã", "é", (0, "Expected one of 'Ã'")),
    ("é", "Ã", (0, "Expected one of 'é'")),
    ("😀", "😁", (0, "Expected one of '😀'")),
    ("€", "₂", (0, "Expected one of '€'")),
])
def test_char_non_ascii_parse(error_text, s, text, expected):
    check(error_text, ts.Char(s).parse_string, text, expected)


def test_char_non_ascii_ends_after_the_whole_character(error_text):
    assert ts.Group(ts.Char("é") + ts.Char("b")).parse_string("éb") == [["é", "b"]]
    element = ts.Group(ts.Char("é") + ts.Char("x"))
    assert error_text(ValueError, element.parse_string, "éb") == failure(2, "Expected one of 'x'")


@pytest.mark.parametrize("element, text, expected", [
    (ts.Char("é"), "aéb", [["é"]]),
    (ts.Group(ts.Char("é")), "aéb", [[["é"]]]),
    (ts.Char("é"), "è", []),
    (ts.Char("é"), "èé", [["é"]]),
    (ts.Char("ab€"), "a€b₂", [["a"], ["€"], ["b"]]),
    (ts.Char("😀"), "😁😀", [["😀"]]),
    (ts.Char("a"), "éaé", [["a"]]),
    (ts.Char("Ã"), "éÃ", [["Ã"]]),
    (ts.LineStart() | ts.Char("é"), "éé", [["é"]]),
])
def test_char_non_ascii_search(element, text, expected):
    assert element.search_string(text) == expected


@pytest.mark.parametrize("element, text, expected", [
    (ts.Char("é"), "aéb", "a-b"),
    (ts.Char("é"), "èé", "è-"),
    (ts.Char("€"), "₂€₂", "₂-₂"),
    (ts.Char("😀"), "😁😀😁", "😁-😁"),
    (ts.LineStart() | ts.Char("é"), "éé", "é-"),
])
def test_char_non_ascii_transform(element, text, expected):
    assert element.transform_string(text, "-") == expected


def test_char_non_ascii_batch():
    assert ts.Char("é").parse_batch(["é", "è", "éé", "Ã"]) == [["é"], [], ["é"], []]


# ---------------------------------------------------------------- Word

@pytest.mark.parametrize("args, text, expected", [
    (("ab",), "abba c", [["abba"]]),
    (("ab",), "cab", (0, "Expected W:(ab...)")),
    (("abc",), "  cab!", [["cab"]]),
    (("a", "b"), "abbba", [["abbb"]]),
    (("a", "b"), "ba", (0, "Expected W:(a...)")),
    (("a", ""), "aaa", [["a"]]),
    (("ABCDEFGHIJ",), "x", (0, "Expected W:(ABCDEFGH...)")),
    (("ABCDEFGH",), "x", (0, "Expected W:(ABCDEFGH...)")),
    (("",), "a", (0, "Expected W:(...)")),
    (("",), "", (0, "Expected W:(...)")),
    (("{}",), "x", (0, "Expected W:({}...)")),
    (("a\x00",), "\x00a", [["\x00a"]]),
    # characters from U+0100 up are no members
    (("a", "bā"), "abā", [["ab"]]),
    (("aā",), "ā", (0, "Expected W:(aā...)")),
    # members from U+0080 to U+00FF are matched by character
    (("é",), "éé", [["éé"]]),
    (("é",), "è", (0, "Expected W:(é...)")),
    (("Ä",), "ÄÄ", [["ÄÄ"]]),
    (("Ã",), "é", (0, "Expected W:(Ã...)")),
    (("a", "é"), "aéé", [["aéé"]]),
    (("a", "é"), "aèé", [["a"]]),
    (("a", "Ã"), "aé", [["a"]]),
    (("é", "a"), "éaa", [["éaa"]]),
    (("a", "ÿ"), "aÿÿx", [["aÿÿ"]]),
    (("a", "\x80"), "a\x80\x80", [["a\x80\x80"]]),
])
def test_word(error_text, args, text, expected):
    check(error_text, ts.Group(ts.Word(*args)).parse_string, text, expected)


def test_word_run_is_maximal_and_at_least_one_character():
    assert ts.ZeroOrMore(ts.Word("a", "")).parse_string("aaa") == ["a", "a", "a"]
    assert ts.ZeroOrMore(ts.Word("ab")).parse_string("ab ba  b") == ["ab", "ba", "b"]
    assert ts.Group(ts.Word("a") + ts.Char("é")).parse_string("aaé") == [["aa", "é"]]
    assert ts.Group(ts.Word("é") + ts.Char("a")).parse_string("ééa") == [["éé", "a"]]


@pytest.mark.parametrize("element, text, expected", [
    (ts.Group(ts.Word("é")), "aéèéé", [[["é"]], [["éé"]]]),
    (ts.LineStart() | ts.Word("é"), "éé", [["é"]]),
    (ts.Group(ts.Word("ab")), "ab ba", [[["ab"]], [["ba"]]]),
])
def test_word_search_through_wrappers(element, text, expected):
    assert element.search_string(text) == expected


def test_word_transform_through_wrapper():
    assert ts.Group(ts.Word("é")).transform_string("aééb", "-") == "a-b"
    assert ts.Group(ts.Word("a", "b")).transform_string("abb bab", "W") == "W bW"


# ---------------------------------------------------------------- QuotedString

@pytest.mark.parametrize("element, text, expected", [
    (ts.QuotedString(), '"ab"x', ["ab"]),
    (ts.QuotedString(unquote=False), '"ab"x', ['"ab"']),
    (ts.QuotedString(), '""', [""]),
    (ts.QuotedString(), '"ab', (0, "Expected quoted string starting with '\"'")),
    (ts.QuotedString(), '"', (0, "Expected quoted string starting with '\"'")),
    (ts.QuotedString(), "", (0, "Expected quoted string starting with '\"'")),
    (ts.QuotedString(), "  'ab'", (2, "Expected quoted string starting with '\"'")),
    (ts.QuotedString(), '"a\nb"', (0, "Expected quoted string starting with '\"'")),
    (ts.QuotedString(multiline=True), '"a\nb"', ["a\nb"]),
    (ts.QuotedString(multiline=True, unquote=False), '"a\nb"', ['"a\nb"']),
    (ts.QuotedString("'"), "'a\"b'", ['a"b']),
    (ts.QuotedString(""), '"ab"', ["ab"]),
    (ts.QuotedString(""), "'ab'", (0, "Expected quoted string starting with ''")),
    (ts.QuotedString("ab"), "axa", ["x"]),
    (ts.QuotedString("ab"), "bxb", (0, "Expected quoted string starting with 'ab'")),
    (ts.QuotedString("{}"), "x", (0, "Expected quoted string starting with '{}'")),
    (ts.QuotedString(), '"é"', ["é"]),
    (ts.QuotedString(), '"a\x00b"', ["a\x00b"]),
])
def test_quoted_string(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


@pytest.mark.parametrize("element, text, expected", [
    (ts.QuotedString(esc_char="\\"), '"a\\"b"', ['a"b']),
    (ts.QuotedString(esc_char="\\", unquote=False), '"a\\"b"', ['"a\\"b"']),
    (ts.QuotedString(esc_char="\\"), '"\\\\\\""', ['\\"']),
    (ts.QuotedString(esc_char="\\"), '"a\\\\"b"', ["a\\"]),
    (ts.QuotedString(esc_char="\\"), '"a\\xb"', ["axb"]),
    (ts.QuotedString(esc_char="\\"), '"a\\\nb"', ["a\nb"]),
    (ts.QuotedString(esc_char="\\"), '"é"', ["é"]),
    (ts.QuotedString(esc_char="\\"), '"\\é"', ["é"]),
    (ts.QuotedString(esc_char="\\x"), '"a\\"b"', ['a"b']),
    (ts.QuotedString(esc_char=""), '"a\\"b"', ["a\\"]),
    (ts.QuotedString(esc_char="\\"), '"ab\\"', (0, "Expected quoted string starting with '\"'")),
    # an escape byte equal to the quote byte makes every quote an escape
    (ts.QuotedString("'", esc_char="'"), "'a'", (0, "Expected quoted string starting with '''")),
    (ts.QuotedString("'", esc_char="'"), "''", (0, "Expected quoted string starting with '''")),
])
def test_quoted_string_escapes(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


def test_quoted_string_ends_after_the_closing_quote():
    element = ts.Group(ts.QuotedString() + ts.Char("x"))
    assert element.parse_string('"ab"x') == [["ab", "x"]]
    escaped = ts.Group(ts.QuotedString(esc_char="\\") + ts.Char("x"))
    assert escaped.parse_string('"a\\"b"x') == [['a"b', "x"]]


def test_quoted_string_methods():
    element = ts.QuotedString()
    # the search rows are the matched text, quotes included
    assert element.search_string('x "ab" "c"') == [['"ab"'], ['"c"']]
    assert element.search_string('"ab"') == [['"ab"']]
    # a quote in the last position never starts a match
    assert element.search_string('x"') == []
    assert element.transform_string('a "b" c "d', "S") == 'a S c "d'
    assert element.parse_batch(['"a"', ' "a"', "x", '"a']) == [["a"], [], [], []]
    assert element.parse_batch_count(['"a"', '"a', 'x"a"', '""']) == 2


# Non-ASCII quote and escape characters are handled as whole characters.

@pytest.mark.parametrize("element, text, expected", [
    (ts.QuotedString("«"), "«ab«", ["ab"]),
    (ts.QuotedString("«", unquote=False), "«ab«", ["«ab«"]),
    (ts.QuotedString("«"), "«a»b«", ["a»b"]),
    (ts.QuotedString("«"), "«ab»", (0, "Expected quoted string starting with '«'")),
    (ts.QuotedString("«"), "«", (0, "Expected quoted string starting with '«'")),
    (ts.QuotedString("«"), "»ab«", (0, "Expected quoted string starting with '«'")),
    (ts.QuotedString("€"), "€a₂b€", ["a₂b"]),
    (ts.QuotedString("«»"), "«x«", ["x"]),
    (ts.QuotedString(esc_char="§"), '"a§"b"', ['a"b']),
    (ts.QuotedString(esc_char="§"), '"a«"', ["a«"]),
    (ts.QuotedString(esc_char="§"), '"a§é"', ["aé"]),
    (ts.QuotedString(esc_char="€"), '"a₂"', ["a₂"]),
    (ts.QuotedString(esc_char="€"), '"a€€"', ["a€"]),
    (ts.QuotedString(esc_char="€", unquote=False), '"a€"b"', ['"a€"b"']),
])
def test_quoted_string_non_ascii_quote_and_escape(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


def test_quoted_string_non_ascii_quote_in_scans():
    element = ts.QuotedString("«")
    assert element.search_string("x«a«y»z«") == [["«a«"]]
    assert element.transform_string("x«a«y»z«", "-") == "x-y»z«"
    assert ts.Group(element + ts.Char("b")).parse_string("«a«b") == [["a", "b"]]


# ---------------------------------------------------------------- positional elements

@pytest.mark.parametrize("element, text, expected", [
    (ts.StringStart(), "a", []),
    (ts.StringStart(), "", []),
    (ts.StringStart(), "\x0ba", []),
    (ts.StringStart(), " a", (1, "Expected start of string")),
    (ts.StringStart(), "  x", (2, "Expected start of string")),
    (ts.LineStart(), "a", []),
    (ts.LineStart(), "", []),
    (ts.LineStart(), " \na", []),
    (ts.LineStart(), "\n", []),
    (ts.LineStart(), "\n  a", (3, "Expected start of line")),
    (ts.LineStart(), " a", (1, "Expected start of line")),
    (ts.StringEnd(), "", []),
    (ts.StringEnd(), " \t\r\n", []),
    (ts.StringEnd(), " x", (1, "Expected end of string")),
    (ts.LineEnd(), "", ["\n"]),
    (ts.LineEnd(), "  \n", ["\n"]),
    (ts.LineEnd(), "\n\n", ["\n"]),
    (ts.LineEnd(), "x\n", (0, "Expected end of line")),
    (ts.LineEnd(), " \r\n", ["\n"]),
    (ts.LineEnd(), " x\n", (1, "Expected end of line")),
    (ts.Empty(), "abc", []),
    (ts.Empty(), "", []),
    (ts.NoMatch(), "  x", (2, "NoMatch will never match")),
    (ts.NoMatch(), "", (0, "NoMatch will never match")),
    (ts.rest_of_line(), "ab\ncd", ["ab"]),
    (ts.rest_of_line(), "", [""]),
    (ts.rest_of_line(), "\nab", [""]),
    (ts.rest_of_line(), "ab\r\n", ["ab\r"]),
])
def test_positional_parse(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


@pytest.mark.parametrize("element, text, expected", [
    # LineEnd after a character: the whitespace before it is skipped, newlines included
    (ts.Char("a") + ts.LineEnd(), "a", [["a", "\n"]]),
    (ts.Char("a") + ts.LineEnd(), "a  \n ", [["a", "\n"]]),
    (ts.Char("a") + ts.LineEnd(), "a\nb", (2, "Expected end of line")),
    (ts.Char("a") + ts.LineStart() + ts.Char("b"), "a\nb", [["a", "b"]]),
    (ts.Char("a") + ts.LineStart(), "ab", (1, "Expected start of line")),
    (ts.Char("a") + ts.LineStart(), "a b", (2, "Expected start of line")),
    (ts.Char("a") + ts.StringEnd(), "a  ", [["a"]]),
    (ts.Char("a") + ts.StringEnd(), "ab", (1, "Expected end of string")),
    (ts.Empty() + ts.StringStart(), "a", [[]]),
    (ts.Char("a") + ts.StringStart(), "ab", (1, "Expected start of string")),
    (ts.Char("a") + ts.NoMatch(), "a b", (2, "NoMatch will never match")),
    # no whitespace is skipped before rest_of_line
    (ts.Char("a") + ts.rest_of_line(), "a  bc\nd", [["a", "  bc"]]),
    (ts.rest_of_line() + ts.Char("c"), "ab\ncd", [["ab", "c"]]),
    (ts.Char("a") + ts.rest_of_line(), "a", [["a", ""]]),
])
def test_positional_in_sequences(error_text, element, text, expected):
    check(error_text, ts.Group(element).parse_string, text, expected)


@pytest.mark.parametrize("element, text, expected", [
    (ts.Char("a") + ts.LineEnd() + ts.Char("b"), "a\nb", ["a\nb"]),
    (ts.Char("a") + ts.LineEnd(), "a\r\n", (1, "Expected end of line")),
    (ts.rest_of_line() + ts.LineEnd(), "ab\ncd", ["ab\n"]),
    (ts.Char("a") + ts.LineStart(), "a\n", (1, "Expected start of line")),
    # at the end of the text LineEnd's token is not part of the matched text
    (ts.Char("a") + ts.LineEnd(), "a", ["a"]),
])
def test_positional_without_whitespace_skip(error_text, element, text, expected):
    check(error_text, ts.Combine(element).parse_string, text, expected)


@pytest.mark.parametrize("element, text, expected", [
    (ts.LineEnd(), "a\nb\n", [["\n"], ["\n"]]),
    (ts.LineEnd(), "a\r\nb", [["\n"]]),
    (ts.LineEnd(), "ab", []),
    (ts.LineStart(), "a\nb", []),
    (ts.StringStart(), "ab", []),
    (ts.StringEnd(), "ab", []),
    (ts.Empty(), "abc", []),
    (ts.NoMatch(), "abc", []),
    (ts.rest_of_line(), "ab\ncd", [["ab"], ["cd"]]),
    (ts.rest_of_line(), "\n\n", []),
    (ts.rest_of_line(), " a \n", [[" a "]]),
    # rest_of_line never starts inside a character
    (ts.rest_of_line(), "é\nb", [["é"], ["b"]]),
    (ts.LineStart() | ts.rest_of_line(), "é\nb", []),
    (ts.LineStart() | ts.rest_of_line(), "xé\nb", [["é"]]),
])
def test_positional_search(element, text, expected):
    assert element.search_string(text) == expected


@pytest.mark.parametrize("element, text, expected", [
    (ts.LineEnd(), "a\nb", "a|b"),
    (ts.LineStart(), "a\nb", "a\nb"),
    (ts.Empty(), "a\nb", "a\nb"),
    (ts.StringEnd(), "ab", "ab"),
    (ts.rest_of_line(), "ab\ncd", "|\n|"),
    (ts.LineStart() | ts.rest_of_line(), "é\nb", "é\nb"),
    (ts.LineStart() | ts.rest_of_line(), "aé\nb", "a|\nb"),
])
def test_positional_transform(element, text, expected):
    assert element.transform_string(text, "|") == expected


@pytest.mark.parametrize("element, inputs, expected", [
    (ts.LineEnd(), ["", "\n", "a", " \n"], [["\n"], ["\n"], [], []]),
    (ts.LineStart(), ["a", " a"], [[], []]),
    (ts.StringStart(), [" a"], [[]]),
    (ts.StringEnd(), ["", "a"], [[], []]),
    (ts.Empty(), ["x"], [[]]),
    (ts.NoMatch(), ["x"], [[]]),
    (ts.rest_of_line(), ["ab\ncd", "", " x"], [["ab"], [""], [" x"]]),
])
def test_positional_batch(element, inputs, expected):
    assert element.parse_batch(inputs) == expected


def test_rest_of_line_batch_count():
    assert ts.rest_of_line().parse_batch_count(["", "a", "\n", " x"]) == 4
