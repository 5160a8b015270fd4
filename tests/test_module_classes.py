"""Module initialisation, the class objects and the shape of their instances."""

import gc
import inspect
import weakref

import pytest

import tessaline as ts

CLASS_NAMES = [
    "Literal", "Keyword", "Word", "Regex", "And", "MatchFirst", "ZeroOrMore",
    "OneOrMore", "Optional", "Group", "Suppress", "Forward", "Combine",
    "Exactly", "CaselessLiteral", "CaselessKeyword", "Char", "StringStart",
    "StringEnd", "LineStart", "LineEnd", "rest_of_line", "QuotedString",
    "Empty", "NoMatch", "SkipTo",
]

ALL_NAMES = CLASS_NAMES + [
    "alphas", "alphanums", "nums", "printables", "hexnums", "alphas_upper",
    "alphas_lower", "one_of", "__version__",
]

CLASS_SIGNATURES = {
    "Literal": "(s)",
    "Keyword": "(s)",
    "Word": "(init_chars, body_chars=None)",
    "Regex": "(pattern)",
    "MatchFirst": "(exprs)",
    "ZeroOrMore": "(expr)",
    "OneOrMore": "(expr)",
    "Optional": "(expr)",
    "Group": "(expr)",
    "Suppress": "(expr)",
    "Forward": "()",
    "Combine": "(expr)",
    "Exactly": "(expr, count)",
    "CaselessLiteral": "(s)",
    "CaselessKeyword": "(s)",
    "Char": "(s)",
    "StringStart": "()",
    "StringEnd": "()",
    "LineStart": "()",
    "LineEnd": "()",
    "rest_of_line": "()",
    "QuotedString": '(quote_char="\\"", esc_char=None, multiline=False, unquote=True)',
    "Empty": "()",
    "NoMatch": "()",
    "SkipTo": "(expr)",
}

SEVEN = ["parse_string", "matches", "search_string_count", "search_string",
         "parse_batch_count", "parse_batch", "transform_string"]

METHOD_ORDER = {name: SEVEN for name in CLASS_NAMES}
METHOD_ORDER["Forward"] = ["set"] + SEVEN
METHOD_ORDER["Word"] = [
    "parse_string", "parse_batch", "parse_batch_count", "search_string_count",
    "matches", "search_string", "_search_string_flat", "transform_string"]
METHOD_ORDER["Regex"] = [
    "parse_string", "matches", "search_string_count", "search_string",
    "parse_batch", "parse_batch_count", "transform_string"]
METHOD_ORDER["Literal"] = [
    "parse_string", "matches", "parse_batch", "search_string",
    "search_string_count", "parse_batch_count", "transform_string"]

METHOD_SIGNATURES = {
    "parse_string": "($self, s)",
    "search_string": "($self, s)",
    "transform_string": "($self, s, replacement)",
    "parse_batch": "($self, inputs)",
    "parse_batch_count": "($self, inputs)",
}

# Classes none of whose methods carries a description.
UNDESCRIBED_CLASSES = [
    "Char", "Empty", "Group", "SkipTo", "Combine", "Exactly", "LineEnd",
    "NoMatch", "Optional", "Suppress", "LineStart", "OneOrMore", "StringEnd",
    "MatchFirst", "rest_of_line", "ZeroOrMore", "StringStart", "QuotedString",
    "CaselessKeyword", "CaselessLiteral", "Forward",
]

NUMBER_DUNDERS = [
    "__sub__", "__rsub__", "__mul__", "__rmul__", "__matmul__", "__mod__",
    "__divmod__", "__pow__", "__neg__", "__pos__", "__abs__", "__bool__",
    "__invert__", "__lshift__", "__rlshift__", "__rshift__", "__and__",
    "__rand__", "__xor__", "__rxor__", "__int__", "__float__", "__iadd__",
    "__isub__", "__imul__", "__ior__", "__iand__", "__ixor__", "__irshift__",
    "__floordiv__", "__truediv__", "__index__",
]

OTHER_FORBIDDEN_DUNDERS = [
    "__repr__", "__str__", "__hash__", "__eq__", "__ne__", "__lt__", "__le__",
    "__gt__", "__ge__", "__getattribute__", "__getattr__", "__setattr__",
    "__delattr__", "__dict__", "__weakref__", "__call__", "__iter__",
    "__len__", "__getitem__", "__contains__", "__init__", "__slots__",
]


# ---------------------------------------------------------------- module

def test_all_holds_the_35_names_in_registration_order():
    assert type(ts.__all__) is list
    assert ts.__all__ == ALL_NAMES


def test_every_name_in_all_is_a_module_attribute():
    missing = [name for name in ts.__all__ if not hasattr(ts, name)]
    assert missing == []


def test_public_attributes_are_exactly_those_in_all():
    public = sorted(n for n in dir(ts) if not n.startswith("_"))
    assert public == sorted(n for n in ALL_NAMES if not n.startswith("_"))


def test_version_string():
    assert type(ts.__version__) is str
    assert ts.__version__ == "0.2.0"


def test_module_name_and_doc():
    assert ts.__name__ == "tessaline"
    assert ts.__doc__ == "tessaline module"


def test_second_import_registers_the_same_class_objects(run_python):
    out = run_python(f"""
        import importlib, sys
        import tessaline as first
        del sys.modules["tessaline"]
        second = importlib.import_module("tessaline")
        assert second is not first
        names = {CLASS_NAMES!r}
        assert all(getattr(first, n) is getattr(second, n) for n in names)
        assert second.__all__ == first.__all__
        assert second.__all__ is not first.__all__
        # objects of either import combine with one another
        x = first.Literal("a") + second.Literal("b")
        assert type(x) is second.And
        assert second.Group(x).parse_string("ab") == [["a", "b"]]
        print("ok")
    """)
    assert out.strip() == "ok"


# ---------------------------------------------------------------- class objects

def test_class_identity_attributes(class_name):
    cls = getattr(ts, class_name)
    assert isinstance(cls, type)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == class_name
    assert cls.__qualname__ == class_name
    assert cls.__bases__ == (object,)


def test_class_doc_holds_only_the_text_signature(class_name):
    cls = getattr(ts, class_name)
    if class_name == "And":
        assert cls.__doc__ is None
        assert cls.__text_signature__ is None
    else:
        assert cls.__doc__ == ""
        assert cls.__text_signature__ == CLASS_SIGNATURES[class_name]


def test_constructor_signatures_are_introspectable():
    P = inspect.Parameter
    word = inspect.signature(ts.Word)
    assert [(p.name, p.kind, p.default) for p in word.parameters.values()] == [
        ("init_chars", P.POSITIONAL_OR_KEYWORD, P.empty),
        ("body_chars", P.POSITIONAL_OR_KEYWORD, None),
    ]
    quoted = inspect.signature(ts.QuotedString)
    assert [(p.name, p.default) for p in quoted.parameters.values()] == [
        ("quote_char", '"'), ("esc_char", None), ("multiline", False), ("unquote", True),
    ]


def test_and_cannot_be_instantiated_but_comes_from_plus():
    with pytest.raises(TypeError):
        ts.And()
    with pytest.raises(TypeError):
        ts.And(ts.Literal("a"), ts.Literal("b"))
    assert type(ts.Literal("a") + ts.Literal("b")) is ts.And


def test_classes_cannot_be_subclassed(class_name):
    cls = getattr(ts, class_name)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_class_namespace_holds_the_methods_in_table_order(class_name):
    cls = getattr(ts, class_name)
    public = [n for n in vars(cls) if not n.startswith("__")]
    assert public == METHOD_ORDER[class_name]


def test_class_has_only_the_operator_slots_of_its_kind(class_name):
    namespace = vars(getattr(ts, class_name))
    assert "__add__" in namespace
    assert ("__or__" in namespace) == (class_name != "And")
    assert ("__new__" in namespace) == (class_name != "And")
    assert ("__ilshift__" in namespace) == (class_name == "Forward")
    present = [n for n in NUMBER_DUNDERS + OTHER_FORBIDDEN_DUNDERS if n in namespace]
    assert present == []


def test_methods_are_method_descriptors(class_name):
    cls = getattr(ts, class_name)
    for name in METHOD_ORDER[class_name]:
        assert type(vars(cls)[name]).__name__ == "method_descriptor", name


@pytest.mark.parametrize("owner", UNDESCRIBED_CLASSES)
@pytest.mark.parametrize("method", sorted(METHOD_SIGNATURES))
def test_generic_method_docs(owner, method):
    func = getattr(getattr(ts, owner), method)
    assert func.__doc__ is None
    assert func.__text_signature__ == METHOD_SIGNATURES[method]


@pytest.mark.parametrize("owner", ["And", "Keyword"])
def test_generic_transform_string_of_specialised_classes_has_no_description(owner):
    func = getattr(ts, owner).transform_string
    assert func.__doc__ is None
    assert func.__text_signature__ == "($self, s, replacement)"


def test_forward_set_is_documented():
    assert ts.Forward.set.__text_signature__ == "($self, expr)"
    doc = ts.Forward.set.__doc__
    assert isinstance(doc, str) and doc.strip()


# ---------------------------------------------------------------- instances

def test_instances_take_no_attributes(sample):
    with pytest.raises(AttributeError):
        sample.extra = 1
    assert not hasattr(sample, "__dict__")


def test_instances_refuse_weak_references(sample):
    with pytest.raises(TypeError):
        weakref.ref(sample)


def test_instances_stay_out_of_cycle_collection(sample):
    assert not gc.is_tracked(sample)


def test_instances_compare_and_hash_by_identity(class_name, sample_factory):
    first, second = sample_factory(class_name), sample_factory(class_name)
    assert first == first
    assert first != second
    assert hash(first) == hash(first)
    assert len({first, second}) == 2
    assert isinstance(repr(first), str)


def test_operator_results_are_instances_of_the_module_classes(sample):
    other = ts.Char("z")
    assert type(sample + other) is ts.And
    assert type(other + sample) is ts.And
    assert type(other | sample) is ts.MatchFirst
    if type(sample) is not ts.And:
        assert type(sample | other) is ts.MatchFirst
