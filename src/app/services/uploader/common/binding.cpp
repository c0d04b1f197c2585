/*
 * Turns C++ method bodies into Python methods and builds a class from them by calling the first
 * base's metaclass. Each add() appends a MethodSpec to a process-wide deque and points its
 * PyMethodDef at the pooled C entry whose index equals the spec's position, so entry<I> finds its
 * spec by index alone. dispatch binds the interpreter's fastcall arguments into one slot per
 * parameter, fills defaults, raises the interpreter's TypeError texts and calls the body.
 * Instance-method descriptors are made against the first base and moved to the class by cls(),
 * which must come after every attr and method call.
 */
#include "common/binding.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

namespace up {
namespace {

// Per-method data that dispatch reads on every call; names and defaults run in parallel, one entry
// per parameter, and def is the PyMethodDef the descriptor keeps a pointer to, so a spec must
// never move.
struct MethodSpec {
  std::string name;
  std::string qualname;
  std::string doc;  // text signature + doc, as the interpreter expects for built-ins
  std::vector<std::string> names;
  std::vector<PyObject*> defaults;  // nullptr: required; else a reference kept for the process
  Body body = nullptr;
  TypesFirst types_first = nullptr;
  bool is_static = false;
  PyMethodDef def{};
};

// Specs live for the process: method descriptors point at their PyMethodDef.
std::deque<MethodSpec>& specs() {
  // Allocated and never deleted, so specs stay valid for the whole process; a deque keeps earlier
  // elements in place on emplace_back, which the def, name and doc pointers depend on.
  static auto* d = new std::deque<MethodSpec>();
  return *d;
}

// Size of the bound array in dispatch; add() refuses methods with more parameters.
constexpr size_t kMaxParams = 16;

std::string plural(size_t n, const char* one, const char* many) {
  // plural(1, "positional argument", "positional arguments") gives "1 positional argument";
  // plural(3, ...) gives "3 positional arguments".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

[[noreturn]] void type_error(const std::string& msg) { raise(PyExc_TypeError, msg); }

// The first nargs entries of args are positional and the rest pair with kwnames in order. Bound
// slots hold borrowed references, from args or from defaults the spec keeps. Answers a new
// reference, or nullptr with a Python error set.
PyObject* dispatch(const MethodSpec& m, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) {
  const size_t np = m.names.size();
  // An instance method with two parameters called with three positionals reports "takes 3
  // positional arguments but 4 were given".
  const size_t extra = m.is_static ? 0 : 1;  // the interpreter counts self in its messages
  // Null marks a slot not yet bound; the duplicate check and the default filling below rely on it.
  PyObject* bound[kMaxParams] = {};
  try {
    // The interpreter's binding error; raised at once, or after the method's own type checks
    // when it makes them first.
    std::string binding_error;
    // Without types_first the first binding error is raised at once; with it only the first
    // message is kept and later ones are dropped, so the type checks still run.
    auto binding_fails = [&](std::string msg) {
      if (!m.types_first) type_error(msg);
      if (binding_error.empty()) binding_error = std::move(msg);
    };
    if (static_cast<size_t>(nargs) > np) {
      size_t required = 0;
      // required counts the parameters that have no default.
      for (PyObject* d : m.defaults) required += d == nullptr;
      // For parameters (a, b=1) on an instance method, required is 1 and np is 2, giving "from 2
      // to 3 positional arguments".
      std::string takes = required == np
                              ? plural(np + extra, "positional argument", "positional arguments")
                              : "from " + std::to_string(required + extra) + " to " +
                                    std::to_string(np + extra) + " positional arguments";
      size_t given = static_cast<size_t>(nargs) + extra;
      binding_fails(m.qualname + "() takes " + takes + " but " + std::to_string(given) +
                    (given == 1 ? " was" : " were") + " given");
    }
    // Surplus positionals are already recorded as an error, so only the first np are bound.
    const size_t npos = std::min(static_cast<size_t>(nargs), np);
    for (size_t i = 0; i < npos; ++i) bound[i] = args[i];
    if (kwnames) {
      Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
      for (Py_ssize_t k = 0; k < nk; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        size_t j = 0;
        // Linear match of the keyword against the parameter names; j ends at np when none matches.
        for (; j < np; ++j)
          if (PyUnicode_CompareWithASCIIString(key, m.names[j].c_str()) == 0) break;
        if (j == np) {
          binding_fails(m.qualname + "() got an unexpected keyword argument '" + text_of(key) + "'");
          continue;
        }
        // The slot was filled by a positional or an earlier keyword, as in f(1, a=2) where a is
        // the first parameter.
        if (bound[j]) {
          binding_fails(m.qualname + "() got multiple values for argument '" + m.names[j] + "'");
          continue;
        }
        // Keyword values follow the positionals in args, so the k-th keyword's value sits at nargs
        // + k.
        bound[j] = args[nargs + k];
      }
    }
    std::vector<std::string> missing;
    for (size_t j = 0; j < np; ++j) {
      if (bound[j]) continue;
      // Only empty slots take a default; required ones stay null so types_first can see they were
      // not given.
      if (m.defaults[j]) bound[j] = m.defaults[j];
      else missing.push_back("'" + m.names[j] + "'");
    }
    if (!missing.empty()) {
      std::string list;
      for (size_t i = 0; i < missing.size(); ++i) {
        // Joins as the interpreter does: "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
        if (i) list += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
        list += missing[i];
      }
      binding_fails(m.qualname + "() missing " +
                    plural(missing.size(), "required positional argument",
                           "required positional arguments") +
                    ": " + list);
    }
    if (m.types_first) {
      // A TypeError raised by the checks wins over the saved binding error, which is raised only
      // when the checks pass.
      m.types_first(Args{bound, np});
      if (!binding_error.empty()) type_error(binding_error);
    }
    py::object r = m.body(py::handle(self), Args{bound, np});
    // A null object from the body is answered as None.
    if (!r) return Py_NewRef(Py_None);
    return r.release().ptr();
  } catch (py::error_already_set& e) {
    // Each handler leaves a Python error set so the nullptr below reads as failure; a Python
    // exception is restored unchanged.
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // Any other C++ exception becomes a RuntimeError carrying its what() text.
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

// A pool of distinct C entry points; entry I serves the I-th registered method.
constexpr size_t kPool = 192;

// One distinct function per index: which method is called is known from which function the
// interpreter entered, not from its arguments.
template <size_t I>
PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return dispatch(specs()[I], self, args, nargs, kwnames);
}

using Entry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <size_t... I>
constexpr std::array<Entry, sizeof...(I)> make_pool(std::index_sequence<I...>) {
  return {&entry<I>...};
}
constexpr auto kEntries = make_pool(std::make_index_sequence<kPool>{});

}  // namespace

// The namespace starts with __module__ and __qualname__, as a class statement's would.
ClassBuilder::ClassBuilder(py::handle module, const char* name, py::tuple bases, const char* doc)
    : bases_(std::move(bases)), module_name_(text_of(module.attr("__name__"))), qualname_(name) {
  ns_["__module__"] = pystr(module_name_);
  ns_["__qualname__"] = pystr(name);
  if (doc) ns_["__doc__"] = pystr(doc);
}

void ClassBuilder::put(const char* name, py::handle value) {
  // The metaclass has already consumed the namespace, so a later entry would never reach the
  // class.
  if (cls_) raise(PyExc_SystemError, qualname_ + " is already created");
  ns_[pystr(name)] = value;
}

ClassBuilder& ClassBuilder::attr(const char* name, py::handle value) {
  put(name, value);
  return *this;
}

ClassBuilder& ClassBuilder::method(const char* name, std::initializer_list<P> params, Body body,
                                   const char* doc, TypesFirst types_first) {
  return add(name, params, body, doc, false, types_first);
}

ClassBuilder& ClassBuilder::static_method(const char* name, std::initializer_list<P> params,
                                          Body body, const char* doc) {
  return add(name, params, body, doc, true, nullptr);
}

ClassBuilder& ClassBuilder::add(const char* name, std::initializer_list<P> params, Body body,
                                const char* doc, bool is_static, TypesFirst types_first) {
  if (cls_) raise(PyExc_SystemError, qualname_ + " is already created");
  auto& all = specs();
  // At kPool specs no entry function is left for the next index.
  if (all.size() >= kPool || params.size() > kMaxParams)
    raise(PyExc_SystemError, "binding table is full");
  // After emplace_back the new spec's index is all.size() - 1, the same index used to pick its
  // entry below.
  MethodSpec& m = all.emplace_back();
  m.name = name;
  m.qualname = qualname_ + "." + name;
  m.body = body;
  m.types_first = types_first;
  m.is_static = is_static;
  std::string sig = m.name + "(";
  // A method "run" with parameters (path, retries=3) gets "run($self, /, path, retries=3)\n--\n\n"
  // before its doc; "$self, /" marks self positional-only, and the "--" line separates the text
  // signature from the doc.
  if (!is_static) sig += params.size() ? "$self, /, " : "$self, /";
  bool first = true;
  for (const P& p : params) {
    if (!first) sig += ", ";
    first = false;
    sig += p.name;
    m.names.emplace_back(p.name);
    if (p.def) {
      sig += "=" + repr_of(p.def);
      // The extra reference is never released, so dispatch can lend the default without increfing
      // it.
      m.defaults.push_back(py::object(p.def).release().ptr());  // kept for the process
    } else {
      m.defaults.push_back(nullptr);
    }
  }
  sig += ")\n--\n\n";
  m.doc = sig + doc;
  m.def.ml_name = m.name.c_str();
  // The cast through void(*)() stores a fastcall-with-keywords function in the PyCFunction slot;
  // the flags below tell the interpreter its real signature.
  m.def.ml_meth = reinterpret_cast<PyCFunction>(
      reinterpret_cast<void (*)()>(kEntries[all.size() - 1]));
  m.def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  m.def.ml_doc = m.doc.c_str();

  py::object member;
  if (is_static) {
    py::object fn = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(&m.def, nullptr, pystr(module_name_).ptr()));
    if (!fn) throw py::error_already_set();
    member = py::reinterpret_steal<py::object>(PyStaticMethod_New(fn.ptr()));
  } else {
    // The class does not exist yet: the descriptor starts out on the first base (a real type,
    // so nothing can call it with a foreign self meanwhile) and is moved to the class as soon
    // as the class exists.
    member = py::reinterpret_steal<py::object>(PyDescr_NewMethod(
        reinterpret_cast<PyTypeObject*>(bases_[0].ptr()), &m.def));
    // Kept so cls() can move it to the class.
    if (member) descriptors_.push_back(member);
  }
  // Covers a null result from either branch.
  if (!member) throw py::error_already_set();
  put(name, member);
  return *this;
}

// Repeated calls answer the same class.
py::object ClassBuilder::cls() {
  if (cls_) return cls_;
  // The first base's type is called with (name, bases, namespace), as a class statement calls its
  // metaclass.
  py::handle meta = reinterpret_cast<PyObject*>(Py_TYPE(bases_[0].ptr()));
  cls_ = meta(pystr(qualname_), bases_, ns_);
  // A metaclass may answer any object; a non-type is refused and cls_ is reset, so the builder is
  // still open.
  if (!PyType_Check(cls_.ptr())) {
    cls_ = py::object();
    raise(PyExc_TypeError, qualname_ + ": the metaclass did not create a class");
  }
  // Each method's self check, __objclass__ and qualified name now name the class.
  auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
  for (py::object& d : descriptors_) {
    auto* descr = reinterpret_cast<PyDescrObject*>(d.ptr());
    // The descriptor takes a new reference to the class and drops its reference to the first base;
    // clearing d_qualname drops the cached qualified name so it is recomputed from the class.
    Py_INCREF(type);
    Py_XSETREF(descr->d_type, type);
    Py_CLEAR(descr->d_qualname);
  }
  // From here the class alone holds the descriptors.
  descriptors_.clear();
  return cls_;
}

// Calls type(name, (), ns), so object is the only base; attributes go in vector order and a
// repeated key keeps its last value.
py::object make_namespace_class(py::handle module, const char* name,
                                const std::vector<std::pair<const char*, py::object>>& attrs,
                                const char* doc) {
  py::dict ns;
  ns["__module__"] = module.attr("__name__");
  ns["__qualname__"] = pystr(name);
  if (doc) ns["__doc__"] = pystr(doc);
  for (const auto& [k, v] : attrs) ns[pystr(k)] = v;
  py::handle type = reinterpret_cast<PyObject*>(&PyType_Type);
  return type(pystr(name), py::tuple(), ns);
}

// On a failing init the new module is released and nullptr is answered with the error set; other
// C++ exceptions become SystemError.
PyObject* create_module(PyModuleDef* def, void (*init)(py::module_ m)) {
  PyObject* m = PyModule_Create(def);
  if (!m) return nullptr;
  try {
    // Borrowed, so m keeps the reference that is handed back to the importer.
    init(py::reinterpret_borrow<py::module_>(m));
  } catch (py::error_already_set& e) {
    e.restore();
    Py_DECREF(m);
    return nullptr;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_SystemError, e.what());
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}

}  // namespace up
