"""Word bodies: results, shared objects, messages, and agreement with the
generic path and with a plain-Python word scan on generated texts."""

import random
import sys

import pytest

import tessaline as ts

WS = " \t\n\r"
ALPHA = ts.alphas()
W = ts.Word(ALPHA)


class Text(str):
    pass


class Items(list):
    pass


# ------------------------------------------------------------ reference

def members(chars):
    return {c for c in chars if ord(c) < 256}


class Ref:
    """The word scan written out in Python, character by character.

    For sets of ASCII characters this is the byte scan; members from U+0080
    to U+00FF are matched as whole characters."""

    def __init__(self, init_chars, body_chars=None):
        self.init = members(init_chars)
        self.body = members(init_chars if body_chars is None else body_chars)

    def word_at(self, s, i):
        if i >= len(s) or s[i] not in self.init:
            return None
        j = i + 1
        while j < len(s) and s[j] in self.body:
            j += 1
        return j

    def words(self, s):
        out, i = [], 0
        while i < len(s):
            j = self.word_at(s, i)
            if j is None:
                i += 1
            else:
                out.append(s[i:j])
                i = j
        return out

    def transform(self, s, r):
        out, i, copied = [], 0, 0
        while i < len(s):
            j = self.word_at(s, i)
            if j is None:
                i += 1
            else:
                out.append(s[copied:i] + r)
                i = copied = j
        return "".join(out) + s[copied:]

    def parse_string(self, s):
        i = len(s) - len(s.lstrip(WS))
        j = self.word_at(s, i)
        return None if j is None else [s[i:j]]

    def matches(self, s):
        i = len(s) - len(s.lstrip(WS))
        j = self.word_at(s, i)
        return j is not None and s[j:].strip(WS) == ""

    def batch(self, items):
        out = []
        for s in items:
            j = self.word_at(s, 0)
            if j is not None:
                out.append(s[:j])
        return out


SETS = [
    (ALPHA, None),
    ("ab", "b"),            # a byte that may begin a word may not continue it
    ("ab", "cd"),           # init and body disjoint
    ("a", ""),              # one-byte words
    (ALPHA, ts.nums()),
    ("_" + ALPHA, "_" + ts.alphanums()),
    ("\x00a", None),        # NUL is a member
    ("aĀ", None),           # U+0100 adds nothing
    ("xé", "xéa"),          # U+00E9, judged by character
    ("ÿ", None),            # U+00FF
    ("a\x85", "a\x85\xa0"),  # U+0085 and U+00A0
    ("a", "é"),             # ASCII start, a body judged by character
    ("", None),             # no word at all
]

ALPHABET = list("abcdxyzABZ019_ \t\n\r.,;-\x00") + ["é", "ÿ", "\x85", "\xa0", "Ā", "中", "😀", "é"]


def random_text(rng, n, alphabet=ALPHABET):
    return "".join(rng.choice(alphabet) for _ in range(n))


def set_id(p):
    return repr(p)


# ------------------------------------------------------- spec'd examples

def test_parse_string_examples(error_text):
    assert W.parse_string("  hello world") == ["hello"]
    assert W.parse_string("abc1") == ["abc"]
    assert W.parse_string(Text(" \r\n\tx")) == ["x"]
    for s in ["", "   ", "1abc", " \x0bab", "é"]:
        assert error_text(ValueError, W.parse_string, s) == "Expected word"


def test_parse_string_message_differs_from_generic(error_text):
    assert error_text(ValueError, ts.Group(W).parse_string, " 1") == (
        "ParseException at position 1: Expected W:(ABCDEFGH...)")
    assert error_text(ValueError, W.parse_string, " 1") == "Expected word"


@pytest.mark.parametrize("word, text, expected", [
    (W, " abc\n", True),
    (W, "abc", True),
    (W, "abc def", False),
    (W, "", False),
    (W, "   ", False),
    (W, "abc1", False),
    (W, "\x0babc", False),
    (ts.Word("a", "b"), "abba", False),
    (ts.Word("a", "b"), " abb ", True),
])
def test_matches(word, text, expected):
    assert word.matches(text) is expected


def test_search_string_rows_shared_by_equal_words():
    assert W.search_string("") == []
    assert W.search_string("123 ,.") == []
    rows = W.search_string("ab cd ab")
    assert rows == [["ab"], ["cd"], ["ab"]]
    assert rows[0] is rows[2]
    assert rows[0] is not rows[1]
    # Distinct calls never share rows.
    again = W.search_string("ab cd ab")
    assert again[0] is not rows[0]


def test_search_string_count_examples():
    assert ts.Word("ab", "b").search_string_count("ab") == 1
    assert ts.Word("ab", "b").search_string_count("bba") == 2
    assert ts.Word("ab", "b").search_string("bba") == [["bb"], ["a"]]
    assert W.search_string_count("ab ab cdefgh") == 3
    assert W.search_string_count("") == 0
    assert W.search_string_count("1234 ;;") == 0


def test_transform_examples():
    assert W.transform_string("ab 12 cd", "X") == "X 12 X"
    assert W.transform_string("", "X") == ""
    assert W.transform_string("12", "X") == "12"
    assert W.transform_string("ab", "") == ""
    assert W.transform_string("abé cd", "\\1$0") == "\\1$0é \\1$0"
    assert W.transform_string("a b", "中" * 40) == "中" * 40 + " " + "中" * 40
    assert type(W.transform_string(Text("ab"), Text("x"))) is str


def test_flat_examples():
    flat = W._search_string_flat("ab cd ab")
    assert flat == ["ab", "cd", "ab"]
    assert flat[0] is flat[2]
    assert W._search_string_flat("") == []
    assert W._search_string_flat("12 34") == []
    # Nine-byte words that agree in their first eight bytes stay distinct.
    text = "abcdefghi abcdefghj " * 3
    flat = W._search_string_flat(text)
    assert flat == ["abcdefghi", "abcdefghj"] * 3
    assert flat[0] is flat[2] and flat[1] is flat[3] and flat[0] is not flat[1]


def test_parse_batch_examples():
    assert W.parse_batch([]) == []
    a, b, c = "abc", "1x", "ab1"
    out = W.parse_batch([a, b, c])
    assert out == ["abc", "ab"]
    assert out[0] is a
    x, y, z = "x", "y", "1"
    assert W.parse_batch([x, y, x, y, z, x, y]) == ["x", "y", "x", "y", "x", "y"]
    assert W.parse_batch(Items(["ab", " ab", "", "a1"])) == ["ab", "a"]


def test_parse_batch_count_examples():
    assert W.parse_batch_count([]) == 0
    assert W.parse_batch_count(["ab", "1", "", " ab"]) == 1
    assert W.parse_batch_count(Items(["a"] * 5)) == 5
    assert ts.Word("b", "a").parse_batch_count(["ba", "ab", "b"]) == 2


# ------------------------------------------------------ method records

DOCS = {
    "parse_string": ("($self, s)", None),
    "parse_batch": ("($self, inputs)", None),
    "parse_batch_count": ("($self, inputs)",
                          "Count word matches in batch \u2014 uniform + cycle + hash cache"),
    "search_string_count": ("($self, s)",
                            "Count word matches in large text \u2014 cycle detection + branchless scan"),
    "matches": ("($self, s)", "Zero-allocation match check via try_match_at"),
    "search_string": ("($self, s)", "Optimized Word search_string \u2014 O(1) byte-table scanning, "
                                    "dedup, list-of-lists output"),
    "_search_string_flat": ("($self, s)",
                            "UNUSED: Original optimized search_string (returns flat list)."),
    "transform_string": ("($self, s, replacement)",
                         "Specialized transform: uses 256-byte lookup tables for direct byte scanning."),
}


def test_method_order_and_docstrings():
    names = [k for k in vars(ts.Word) if not k.startswith("__")]
    assert names == list(DOCS)
    for name, (signature, doc) in DOCS.items():
        method = getattr(ts.Word, name)
        assert method.__text_signature__ == signature
        if doc is None:
            assert method.__doc__ and "\n" not in method.__doc__
        else:
            assert method.__doc__ == doc


@pytest.mark.parametrize("call, exc, message", [
    (lambda: W._search_string_flat(b"ab"), TypeError,
     "argument 's': 'bytes' object is not an instance of 'str'"),
    (lambda: W._search_string_flat(), TypeError,
     "Word._search_string_flat() missing 1 required positional argument: 's'"),
    (lambda: W.parse_batch(("a",)), TypeError,
     "argument 'inputs': 'tuple' object is not an instance of 'list'"),
    (lambda: W.transform_string("a", None), TypeError,
     "argument 'replacement': 'None' is not an instance of 'str'"),
])
def test_argument_errors(error_text, call, exc, message):
    assert error_text(exc, call) == message


def test_keyword_arguments():
    assert W._search_string_flat(s="ab") == ["ab"]
    assert W.transform_string(s="ab", replacement="x") == "x"
    assert W.parse_batch(inputs=["ab"]) == ["ab"]


@pytest.mark.parametrize("method", ["parse_batch", "parse_batch_count"])
def test_batch_item_errors(method):
    f = getattr(W, method)
    with pytest.raises(TypeError):
        f(["ab", 1])
    with pytest.raises(TypeError):
        f([1, 1, 1])
    with pytest.raises(TypeError):
        f(["a", 2, "a", 2])
    with pytest.raises(UnicodeEncodeError):
        f(["ab", "\ud800"])


@pytest.mark.parametrize("method", ["parse_string", "matches", "search_string", "search_string_count",
                                    "_search_string_flat"])
def test_lone_surrogate_text(method):
    with pytest.raises(UnicodeEncodeError):
        getattr(W, method)("ab\ud800")


# ------------------------------------------------------ generated texts

def generic_rows(word, text):
    """search_string through the generic driver (Combine is a Normal cell)."""
    return ts.Combine(word).search_string(text)


@pytest.mark.parametrize("sets", SETS, ids=set_id)
@pytest.mark.parametrize("seed", range(6))
def test_text_bodies_against_reference(sets, seed):
    rng = random.Random(seed)
    word = ts.Word(*[x for x in sets if x is not None])
    ref = Ref(*sets)
    # Lengths around the 64-byte blocks and the 4 KiB classification chunks.
    for n in [0, 1, 2, 63, 64, 65, 127, 200, 4095, 4097, 9000]:
        text = random_text(rng, n)
        words = ref.words(text)
        assert word.search_string_count(text) == len(words)
        assert word.search_string(text) == [[w] for w in words]
        assert word._search_string_flat(text) == words
        assert word.transform_string(text, "<>") == ref.transform(text, "<>")
        assert word.transform_string(text, "") == ref.transform(text, "")
        rep = "r" * 50
        assert word.transform_string(text, rep) == ref.transform(text, rep)
        expected = ref.parse_string(text)
        if expected is None:
            with pytest.raises(ValueError, match="^Expected word$"):
                word.parse_string(text)
        else:
            assert word.parse_string(text) == expected
        assert word.matches(text) is ref.matches(text)


@pytest.mark.parametrize("sets", SETS, ids=set_id)
def test_text_bodies_against_generic_path(sets):
    rng = random.Random(99)
    word = ts.Word(*[x for x in sets if x is not None])
    generic = ts.Combine(word)
    for n in [5, 70, 700, 5000]:
        text = random_text(rng, n)
        assert word.search_string(text) == generic.search_string(text)
        assert word.search_string_count(text) == generic.search_string_count(text)
        assert word.transform_string(text, "#") == generic.transform_string(text, "#")
        for start in range(0, n, max(1, n // 7)):
            piece = text[start:start + 12]
            assert word.matches(piece) is ts.Group(word).matches(piece)
            try:
                expected = ts.Group(word).parse_string(piece)[0]
            except ValueError:
                with pytest.raises(ValueError, match="^Expected word$"):
                    word.parse_string(piece)
            else:
                assert word.parse_string(piece) == expected


def test_dense_words_across_blocks():
    # Words that run across 64-byte blocks and 4 KiB chunks, single-byte
    # gaps, and texts made only of word bytes.
    ref = Ref(ALPHA)
    for text in ["a" * 64, "a" * 4096 + "b", "a" * 63 + " " + "b" * 65, ("ab " * 3000)[:-1],
                 "a " * 5000, "x" * 10000, "1" * 128 + "y"]:
        assert W._search_string_flat(text) == ref.words(text)
        assert W.search_string_count(text) == len(ref.words(text))
        assert W.transform_string(text, "-") == ref.transform(text, "-")


@pytest.mark.parametrize("sets", SETS, ids=set_id)
def test_batch_bodies_against_reference(sets):
    rng = random.Random(5)
    word = ts.Word(*[x for x in sets if x is not None])
    ref = Ref(*sets)
    pool = [random_text(rng, rng.randrange(0, 6), ALPHABET[:12] + ["é", "ÿ", " "]) for _ in range(60)]
    for n in [1, 2, 3, 10, 300]:
        items = [rng.choice(pool) for _ in range(n)]
        assert word.parse_batch(items) == ref.batch(items)
        assert word.parse_batch_count(items) == len(ref.batch(items))
        generic = ts.Combine(word).parse_batch(items)
        assert word.parse_batch(items) == [t for row in generic for t in row]
        assert word.parse_batch_count(items) == ts.Combine(word).parse_batch_count(items)


# ----------------------------------------------------------- identities

def test_flat_plain_path_shares_equal_words():
    rng = random.Random(3)
    vocab = [a + b + "q" for a in "abcdefgh" for b in "xyz"]
    text = " ".join(rng.choice(vocab) for _ in range(5000))
    flat = W._search_string_flat(text)
    assert len(flat) == 5000
    by_value = {}
    for s in flat:
        assert by_value.setdefault(s, s) is s


def test_rows_share_per_word_and_hold_one_str():
    text = "tree bee tree sea bee tree 12 " * 200 + "tail"
    rows = W.search_string(text)
    first = {}
    for row in rows:
        assert len(row) == 1
        assert first.setdefault(row[0], row) is row


def test_batch_whole_input_is_its_own_token():
    a, b = "".join(["ab", "cd"]), "".join(["xy", "1"])
    out = W.parse_batch([a, b, a])
    assert out == ["abcd", "xy", "abcd"]
    assert out[0] is a and out[2] is a
    # Map path: one object gives one token object, wherever it recurs.
    items = [b, a, "zz", b, "!", a, b]
    out = W.parse_batch(items)
    assert out == ["xy", "abcd", "zz", "xy", "abcd", "xy"]
    assert out[0] is out[3] is out[5]
    assert out[1] is a and out[4] is a
    sub = Text("abc")
    assert W.parse_batch([sub])[0] is sub


@pytest.mark.parametrize("n", [2, 3, 10, 1001])
def test_batch_uniform_list(n):
    a, b = "".join(["wor", "d"]), "".join(["wor", "d1"])
    out = W.parse_batch([a] * n)
    assert len(out) == n and all(t is a for t in out)
    out = W.parse_batch([b] * n)
    assert out == ["word"] * n and all(t is out[0] for t in out)
    assert W.parse_batch(["1"] * n) == []
    assert W.parse_batch_count([a] * n) == n
    assert W.parse_batch_count(["1"] * n) == 0


@pytest.mark.parametrize("k", [2, 3, 7, 100, 127])
@pytest.mark.parametrize("extra", [0, 1, 5])
def test_batch_period_path(k, extra):
    rng = random.Random(k * 10 + extra)
    period = ["".join(rng.choice("ab1 ") for _ in range(rng.randrange(0, 4))) + str(i % 2)
              for i in range(k)]
    period = [p if rng.random() < 0.7 else "".join(["q", p]) for p in period]
    items = period * 3 + period[:extra % k]
    ref = Ref(ALPHA)
    out = W.parse_batch(items)
    assert out == ref.batch(items)
    assert W.parse_batch_count(items) == len(ref.batch(items))
    # Token objects repeat position by position across the copies.
    per = len(ref.batch(period))
    for i in range(per, len(out)):
        assert out[i] is out[i % per]


def test_batch_period_with_a_repeated_object_inside():
    a, b = "".join(["ab", "1"]), "".join(["cd", "2"])
    items = [a, b, b] * 4 + [a]
    out = W.parse_batch(items)
    assert out == ["ab", "cd", "cd"] * 4 + ["ab"]
    assert out[0] is out[3] is out[12]
    # Each occurrence among the period items gets a token of its own,
    # repeated position by position.
    assert out[1] is not out[2]
    assert out[1] is out[4] and out[2] is out[5]


def test_batch_period_without_tokens():
    assert W.parse_batch(["1", "2"] * 50) == []
    assert W.parse_batch(["1", "2"] * 50 + ["1"]) == []
    assert W.parse_batch(["1", "a"] * 50 + ["1"]) == ["a"] * 50


def test_batch_first_repeat_beyond_128():
    items = ["".join(["w", str(i)]) for i in range(200)]
    items = items + items
    out = W.parse_batch(items)
    assert out == ["w"] * 400
    for i in range(200):
        assert out[i] is out[i + 200]
    assert W.parse_batch_count(items) == 400


def test_batch_count_many_distinct_objects():
    objs = ["".join(["x", str(i)]) for i in range(40)] + ["".join(["1", str(i)]) for i in range(40)]
    items = [o for o in objs for _ in range(2)]
    assert W.parse_batch_count(items) == 80
    assert W.parse_batch_count(objs + objs) == 80


# --------------------------------------------------------- reference counts

def holders(objects, obj):
    return sum(1 for x in objects if x is obj)


@pytest.mark.parametrize("make_items", [
    lambda a, b: [a] * 50,                          # uniform
    lambda a, b: [a, b] * 25,                       # period, no tail
    lambda a, b: [a, b, "1"] * 25 + [a],            # period with a tail
    lambda a, b: [a, b, a, "2"] * 3 + ["y", a, b],  # map path
])
def test_reference_counts_of_batch_tokens(make_items):
    a, b = "".join(["tok", "en"]), "".join(["pre", "fix1"])
    base = sys.getrefcount(a)
    items = make_items(a, b)
    out = W.parse_batch(items)
    del items
    assert sys.getrefcount(a) == base + holders(out, a)
    parts = [t for t in out if t is not a]
    if parts:
        # Held by the result, the list of parts, the local name and the argument.
        part = parts[0]
        assert sys.getrefcount(part) == holders(out, part) + holders(parts, part) + 2
        del part
    del parts, out
    assert sys.getrefcount(a) == base


@pytest.mark.parametrize("text", [
    "alpha beta alpha gamma " * 100 + "alphabet",                 # plain path
    "alpha beta alpha gamma delta " * 50,                          # period, no tail
    "alpha beta alpha gamma delta " * 50 + "alp",                  # period with a tail
    "alpha beta alpha gamma delta " * 50 + "alpha be",
])
def test_reference_counts_of_shared_words(text):
    flat = W._search_string_flat(text)
    seen = {}
    for x in flat:
        seen.setdefault(id(x), x)
    control = "".join(["con", "trol"])  # held the same way, by nothing else
    seen[id(control)] = control
    del x, control
    # Every object holds one reference per slot of the result, and no more.
    assert len({sys.getrefcount(obj) - holders(flat, obj) for obj in seen.values()}) == 1
    del seen
    rows = W.search_string(text)
    row = rows[0]
    assert sys.getrefcount(row) == holders(rows, row) + 2
    control = ["".join(["con", "trol"])]
    assert sys.getrefcount(row[0]) == sys.getrefcount(control[0])


# ------------------------------------------------------------ period path

def period_texts(rng):
    """Texts that repeat a block to their end: small blocks, blocks of more
    than 32 distinct words, words that run across the copies, and tails."""
    out = []
    for _ in range(40):
        kind = rng.randrange(5)
        if kind == 0:
            block = " ".join(rng.choice(["ab", "cd", "e", "fgh", "12", "ab1"]) for _ in range(rng.randrange(1, 8))) + " "
        elif kind == 1:
            # More than 32 distinct words, several twice.
            words = ["w%03d" % i for i in range(rng.randrange(33, 90))]
            words += rng.sample(words, 10)
            rng.shuffle(words)
            block = "zq " + " ".join(w.replace("0", "o").replace("1", "i") for w in words) + ";"
        elif kind == 2:
            # The block starts and ends inside a word: words run across copies.
            block = "ab cd" + rng.choice(["", " x", "1y"])
        elif kind == 3:
            block = random_text(rng, rng.randrange(2, 60))
        else:
            # Long words, nine bytes and up, sharing their first eight bytes.
            block = "abcdefghij abcdefghik abcdefgh abcdefghij-"
        copies = rng.randrange(2, 30)
        tail = block[:rng.randrange(0, len(block))]
        out.append(block * copies + tail)
    return out


@pytest.mark.parametrize("sets", SETS, ids=set_id)
def test_period_paths_against_plain(sets):
    rng = random.Random(17)
    word = ts.Word(*[x for x in sets if x is not None])
    ref = Ref(*sets)
    for text in period_texts(rng):
        words = ref.words(text)
        assert word._search_string_flat(text) == words
        assert word.search_string_count(text) == len(words)
        # search_string has no period path: the rows give the plain result.
        assert [r[0] for r in word.search_string(text)] == words


def test_period_path_sharing_within_the_cache():
    block = "red green blue red green " + "".join(" ab%c" % c for c in "cdefghij")
    text = block * 40 + "red gr"
    flat = W._search_string_flat(text)
    assert flat == Ref(ALPHA).words(text)
    # Fewer than 32 distinct words: every equal word is one object.
    for w in set(flat):
        assert len({id(x) for x in flat if x == w}) == 1


def test_period_path_with_more_distinct_words_than_the_cache():
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = [a + b for a in letters[:8] for b in letters[:6]]  # 48 distinct
    # "zq" begins the block and occurs nowhere else in it, so the text's
    # period is the whole block.
    block = "zq " + " ".join(words + words[-20:]) + " "
    text = block * 10
    flat = W._search_string_flat(text)
    assert flat == (["zq"] + words + words[-20:]) * 10
    per = len(words) + 21
    for i in range(per, len(flat)):
        assert flat[i] is flat[i - per]
    # The last words found no cache slot: they get a str per occurrence in
    # the block, shared position by position across the copies.
    n = len(words)
    assert any(flat[n - 19 + i] is not flat[n + 1 + i] for i in range(20))


def test_text_repeating_only_at_its_start_is_scanned_whole():
    assert W.search_string_count("ab ab cdefgh") == 3
    assert W._search_string_flat("ab ab cdefgh") == ["ab", "ab", "cdefgh"]
    text = "xy " * 100 + "zz"
    assert W._search_string_flat(text) == ["xy"] * 100 + ["zz"]
    assert W.search_string_count(text) == 101


def test_word_running_across_copies_is_one_word():
    for text in ["abab", "ab" * 500, "ab cd" * 30, "a" * 3000]:
        words = Ref(ALPHA).words(text)
        assert W._search_string_flat(text) == words
        assert W.search_string_count(text) == len(words)
    assert ts.Word("a", "b")._search_string_flat("ab" * 50) == ["ab"] * 50
    assert ts.Word("ab", "b")._search_string_flat("ba" * 50) == ["b"] + ["ab"] * 49 + ["a"]


# ------------------------------------------------------- character policy

@pytest.mark.parametrize("text, words", [
    ("é", ["é"]),
    ("xéa éé", ["xéa", "éé"]),
    ("aé", ["é"]),              # a may continue a word but not begin one
    ("中é", ["é"]),
    ("Ãé", ["é"]),              # U+00C3: its second byte is not a member
    ("éĀé", ["é", "é"]),        # U+0100 stops a word
])
def test_wide_members_are_whole_characters(text, words):
    word = ts.Word("xé", "xéa")
    assert word._search_string_flat(text) == words
    assert word.search_string_count(text) == len(words)
    assert word.search_string(text) == [[w] for w in words]
    assert word.transform_string(text, "_") == Ref("xé", "xéa").transform(text, "_")


def test_wide_members_in_batches_and_parse():
    word = ts.Word("é")
    e = "".join(["é", "é"])
    out = word.parse_batch([e, "éa", "a", "Ã"])
    assert out == ["éé", "é"]
    assert out[0] is e
    assert word.parse_batch_count(["é", "Ã", "ée", ""]) == 2
    assert word.parse_string(" ééx") == ["éé"]
    assert word.matches(" éé ") is True
    assert word.matches("éx") is False


def test_ascii_sets_never_cut_characters():
    text = "aéb中c😀dd"
    assert W._search_string_flat(text) == ["a", "b", "c", "dd"]
    assert W.transform_string(text, "-") == "-é-中-😀-"


# ------------------------------------------------------- scanning kernels

def test_every_kernel_family_agrees(tmp_path):
    """Builds the kernel checker and runs it: each vector family this
    processor supports, and the scalar one, against byte-by-byte answers."""
    import pathlib
    import shutil
    import subprocess

    compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        pytest.skip("no C++ compiler to build the kernel checker")
    root = pathlib.Path(__file__).resolve().parent.parent
    exe = tmp_path / "check_scan_kernels"
    subprocess.run([compiler, "-O2", "-std=c++20", "-o", str(exe),
                    str(root / "tests" / "native" / "check_scan_kernels.cpp"),
                    str(root / "src" / "fastpaths" / "scan" / "byte_class.cpp")],
                   check=True, capture_output=True, timeout=300)
    proc = subprocess.run([str(exe)], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "scalar ok" in proc.stdout
