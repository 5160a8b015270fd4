// Module entry, class objects and registration.
#include <atomic>
#include <mutex>

#include "../elements/chars.hpp"
#include "../elements/forward.hpp"
#include "../elements/literals.hpp"
#include "../elements/positional.hpp"
#include "../elements/structure.hpp"
#include "../methods/table.hpp"
#include "classes.hpp"
#include "constructors.hpp"

namespace tsl {

namespace {

struct ClassInfo {
  const char* name;
  const char* qualified;  // "builtins.<name>"
  const char* doc;        // nullptr: no doc slot
};

const ClassInfo kClasses[kClassCount] = {
    {"Literal", "builtins.Literal", "Literal(s)\n--\n\n"},
    {"Keyword", "builtins.Keyword", "Keyword(s)\n--\n\n"},
    {"Word", "builtins.Word", "Word(init_chars, body_chars=None)\n--\n\n"},
    {"Regex", "builtins.Regex", "Regex(pattern)\n--\n\n"},
    {"And", "builtins.And", nullptr},
    {"MatchFirst", "builtins.MatchFirst", "MatchFirst(exprs)\n--\n\n"},
    {"ZeroOrMore", "builtins.ZeroOrMore", "ZeroOrMore(expr)\n--\n\n"},
    {"OneOrMore", "builtins.OneOrMore", "OneOrMore(expr)\n--\n\n"},
    {"Optional", "builtins.Optional", "Optional(expr)\n--\n\n"},
    {"Group", "builtins.Group", "Group(expr)\n--\n\n"},
    {"Suppress", "builtins.Suppress", "Suppress(expr)\n--\n\n"},
    {"Forward", "builtins.Forward", "Forward()\n--\n\n"},
    {"Combine", "builtins.Combine", "Combine(expr)\n--\n\n"},
    {"Exactly", "builtins.Exactly", "Exactly(expr, count)\n--\n\n"},
    {"CaselessLiteral", "builtins.CaselessLiteral", "CaselessLiteral(s)\n--\n\n"},
    {"CaselessKeyword", "builtins.CaselessKeyword", "CaselessKeyword(s)\n--\n\n"},
    {"Char", "builtins.Char", "Char(s)\n--\n\n"},
    {"StringStart", "builtins.StringStart", "StringStart()\n--\n\n"},
    {"StringEnd", "builtins.StringEnd", "StringEnd()\n--\n\n"},
    {"LineStart", "builtins.LineStart", "LineStart()\n--\n\n"},
    {"LineEnd", "builtins.LineEnd", "LineEnd()\n--\n\n"},
    {"rest_of_line", "builtins.rest_of_line", "rest_of_line()\n--\n\n"},
    {"QuotedString", "builtins.QuotedString",
     "QuotedString(quote_char=\"\\\"\", esc_char=None, multiline=False, unquote=True)\n--\n\n"},
    {"Empty", "builtins.Empty", "Empty()\n--\n\n"},
    {"NoMatch", "builtins.NoMatch", "NoMatch()\n--\n\n"},
    {"SkipTo", "builtins.SkipTo", "SkipTo(expr)\n--\n\n"},
};

void element_dealloc(PyObject* self) {
  auto* o = reinterpret_cast<ElementObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  if (o->element) o->element->release();
  Py_XDECREF(o->cached_str);
  if (o->error_text) o->error_text->release();
  tp->tp_free(self);
  Py_DECREF(tp);
}

std::atomic<PyTypeObject*> g_classes[kClassCount] = {};
std::mutex g_class_mutex;

PyTypeObject* create_class(ClassId id) {
  const ClassInfo& info = kClasses[static_cast<int>(id)];
  PyType_Slot slots[10];
  int n = 0;
  slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(element_dealloc)};
  if (info.doc) slots[n++] = {Py_tp_doc, const_cast<char*>(info.doc)};
  slots[n++] = {Py_tp_methods, method_table(id)};
  if (newfunc ctor = constructor_of(id)) slots[n++] = {Py_tp_new, reinterpret_cast<void*>(ctor)};
  slots[n++] = {Py_nb_add, reinterpret_cast<void*>(add_slot(id))};
  if (binaryfunc f = or_slot(id)) slots[n++] = {Py_nb_or, reinterpret_cast<void*>(f)};
  if (id == ClassId::Forward)
    slots[n++] = {Py_nb_inplace_lshift, reinterpret_cast<void*>(forward_ilshift)};
  slots[n++] = {0, nullptr};
  unsigned flags = Py_TPFLAGS_DEFAULT;
  if (id == ClassId::And) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec spec{info.qualified, static_cast<int>(sizeof(ElementObject)), 0, flags, slots};
  PyObject* t = PyType_FromSpec(&spec);
  if (!t) {
    PyObject* cause = PyErr_GetRaisedException();
    PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", info.name);
    PyObject* err = PyErr_GetRaisedException();
    PyException_SetCause(err, cause);
    PyErr_SetRaisedException(err);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(t);
}

// Registers name = value in the module and appends the name to __all__.
int register_name(PyObject* module, PyObject* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = PyList_New(0);
    if (!all) return -1;
    if (PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_DECREF(all);
      return -1;
    }
  } else if (!PyList_Check(all)) {
    Py_DECREF(all);
    PyErr_SetString(PyExc_TypeError, "module __all__ is not a list");
    return -1;
  }
  int rc = PyList_Append(all, name);
  Py_DECREF(all);
  if (rc < 0) return -1;
  return PyObject_SetAttr(module, name, value);
}

int module_exec(PyObject* module) {
  if (!PyType_IsSubtype(Py_TYPE(module), &PyModule_Type)) {
    PyErr_SetString(PyExc_TypeError, "module_exec expects a module object");
    return -1;
  }
  for (int i = 0; i < kClassCount; ++i) {
    PyTypeObject* t = class_object(static_cast<ClassId>(i));
    if (!t) return -1;
    py::PyRef name = py::PyRef::steal(PyUnicode_FromString(kClasses[i].name));
    if (!name || register_name(module, name.get(), reinterpret_cast<PyObject*>(t)) < 0) return -1;
  }
  py::PyRef modname = py::PyRef::steal(PyModule_GetNameObject(module));
  if (!modname) return -1;
  // Registration order of the functions.
  static const char* const order[] = {"alphas", "alphanums", "nums", "printables",
                                      "hexnums", "alphas_upper", "alphas_lower", "one_of"};
  for (const char* fname : order) {
    PyMethodDef* def = kModuleFunctions;
    while (def->ml_name && std::string_view(def->ml_name) != fname) ++def;
    py::PyRef fn = py::PyRef::steal(PyCMethod_New(def, module, modname.get(), nullptr));
    if (!fn) return -1;
    py::PyRef fn_name = py::PyRef::steal(PyObject_GetAttrString(fn.get(), "__name__"));
    if (!fn_name) return -1;
    if (!PyUnicode_Check(fn_name.get())) {
      PyErr_SetString(PyExc_TypeError, "function __name__ is not a str");
      return -1;
    }
    if (register_name(module, fn_name.get(), fn.get()) < 0) return -1;
  }
  py::PyRef version = py::PyRef::steal(PyUnicode_FromString("0.2.0"));
  py::PyRef vname = py::PyRef::steal(PyUnicode_FromString("__version__"));
  if (!version || !vname || register_name(module, vname.get(), version.get()) < 0) return -1;
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "tessaline", "tessaline module", 0, nullptr, kSlots,
    nullptr, nullptr, nullptr,
};

}  // namespace

const char* class_name(ClassId id) { return kClasses[static_cast<int>(id)].name; }

PyTypeObject* class_object(ClassId id) {
  int i = static_cast<int>(id);
  if (PyTypeObject* t = g_classes[i].load(std::memory_order_acquire)) return t;
  // Created outside the lock (creation runs Python code); one wins.
  PyTypeObject* t = create_class(id);
  if (!t) return nullptr;
  std::lock_guard<std::mutex> lock(g_class_mutex);
  if (PyTypeObject* won = g_classes[i].load(std::memory_order_relaxed)) {
    Py_DECREF(t);
    return won;
  }
  g_classes[i].store(t, std::memory_order_release);
  return t;
}

PyObject* new_element_object(ClassId id, const Element* element) {
  PyTypeObject* t = class_object(id);
  PyObject* o = t ? t->tp_alloc(t, 0) : nullptr;
  if (!o) {
    element->release();
    return nullptr;
  }
  auto* eo = reinterpret_cast<ElementObject*>(o);
  eo->element = element;
  eo->cached_str = nullptr;
  eo->error_text = nullptr;
  return o;
}

ClassId class_of(ElementType t) {
  switch (t) {
    case ElementType::Literal: return ClassId::Literal;
    case ElementType::Keyword: return ClassId::Keyword;
    case ElementType::CaselessLiteral: return ClassId::CaselessLiteral;
    case ElementType::CaselessKeyword: return ClassId::CaselessKeyword;
    case ElementType::Char: return ClassId::Char;
    case ElementType::Word: return ClassId::Word;
    case ElementType::Regex: return ClassId::Regex;
    case ElementType::QuotedString: return ClassId::QuotedString;
    case ElementType::And: return ClassId::And;
    case ElementType::MatchFirst: return ClassId::MatchFirst;
    case ElementType::Optional: return ClassId::Optional;
    case ElementType::ZeroOrMore: return ClassId::ZeroOrMore;
    case ElementType::OneOrMore: return ClassId::OneOrMore;
    case ElementType::Exactly: return ClassId::Exactly;
    case ElementType::Group: return ClassId::Group;
    case ElementType::Suppress: return ClassId::Suppress;
    case ElementType::Combine: return ClassId::Combine;
    case ElementType::SkipTo: return ClassId::SkipTo;
    case ElementType::Forward: return ClassId::Forward;
    case ElementType::Empty: return ClassId::Empty;
    case ElementType::NoMatch: return ClassId::NoMatch;
    case ElementType::LineStart: return ClassId::LineStart;
    case ElementType::LineEnd: return ClassId::LineEnd;
    case ElementType::StringStart: return ClassId::StringStart;
    case ElementType::StringEnd: return ClassId::StringEnd;
    case ElementType::RestOfLine: return ClassId::RestOfLine;
  }
  return ClassId::Empty;
}

}  // namespace tsl

PyMODINIT_FUNC PyInit_tessaline(void) { return PyModuleDef_Init(&tsl::kModule); }
