/*
 * Implements the interpreter helpers: texts cross between UTF-8 std::string and Python str through
 * "surrogatepass", so lone surrogates survive both ways. Each C API call that can fail is checked,
 * and its pending Python error is rethrown as py::error_already_set. The raising helpers set a
 * Python error first and then throw, so callers only see C++ exceptions. make_callable wraps a C++
 * function in a builtin function object whose capsule owns that function.
 */
#include "common/pyutil.hpp"

#include <climits>
#include <memory>

namespace up {

std::string text_of(py::handle obj) {
  // PyObject_Str answers a new reference, so reinterpret_steal takes it over instead of adding
  // another.
  py::object s = py::reinterpret_steal<py::object>(PyObject_Str(obj.ptr()));
  if (!s) throw py::error_already_set();
  PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass");
  if (!b) throw py::error_already_set();
  // The bytes are copied out before b is released, because PyBytes_AS_STRING points into b's own
  // storage.
  std::string out(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
  Py_DECREF(b);
  return out;
}

py::str pystr(std::string_view utf8) {
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()),
                                     "surrogatepass");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A byte starts a code point unless it has the 10xxxxxx continuation form; "价" is three bytes but
// only its first counts.
static bool is_lead(unsigned char c) { return (c & 0xC0) != 0x80; }

// Cuts before the lead byte of code point number n+1: prefix("ab价c", 2) meets the lead of 价 at
// byte 2 with count 2 and answers "ab"; n 0 answers ""; fewer code points answer the whole text.
std::string prefix(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is_lead(static_cast<unsigned char>(s[i]))) {
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

size_t char_count(std::string_view s) {
  size_t count = 0;
  // Counts lead bytes only, so the result is in code points only while the input is valid UTF-8.
  for (char c : s) count += is_lead(static_cast<unsigned char>(c));
  return count;
}

py::str stripped(std::string_view utf8) { return pystr(utf8).attr("strip")(); }

std::string repr_of(py::handle obj) {
  py::object r = py::reinterpret_steal<py::object>(PyObject_Repr(obj.ptr()));
  if (!r) throw py::error_already_set();
  return text_of(r);
}

std::string formatted(py::handle value, const char* spec) {
  PyObject* r = PyObject_Format(value.ptr(), pystr(spec).ptr());
  if (!r) throw py::error_already_set();
  return text_of(py::reinterpret_steal<py::object>(r));
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

bool truthy(py::handle obj) {
  // PyObject_IsTrue answers -1 when __bool__ or __len__ raises, and that error is passed on.
  int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::object add(py::handle a, py::handle b) {
  PyObject* r = PyNumber_Add(a.ptr(), b.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object float_of(py::handle v) {
  PyObject* r = PyNumber_Float(v.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object int_of(py::handle v) {
  PyObject* r = PyNumber_Long(v.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object rounded(py::handle v, int ndigits) {
  // builtins.round is looked up once and its reference is released on purpose, so it is held for
  // the life of the process.
  static PyObject* round = py::object(py::module_::import("builtins").attr("round")).release().ptr();
  return py::handle(round)(v, ndigits);
}

void raise(PyObject* exc_type, std::string_view msg) {
  // The message becomes the exception's single argument; the throw then carries the pending error.
  PyErr_SetObject(exc_type, pystr(msg).ptr());
  throw py::error_already_set();
}

void raise_runtime(std::string_view msg) { raise(PyExc_RuntimeError, msg); }

std::string error_text(const py::error_already_set& e) { return text_of(e.value()); }

// SystemExit and KeyboardInterrupt derive from BaseException only, so they never match Exception
// here.
bool is_ordinary(const py::error_already_set& e) { return e.matches(PyExc_Exception); }

void raise_arg_type(const char* name, const char* expected, py::handle got, bool subclass_note) {
  std::string msg = std::string("Argument '") + name + "' has incorrect type (expected " +
                    expected + ", got " + Py_TYPE(got.ptr())->tp_name + ")";
  if (subclass_note) msg += ". Subclasses of built-in types are rejected here";
  raise(PyExc_TypeError, msg);
}

py::str arg_str(py::handle v, const char* name) {
  // A str subclass fails the exact check but passes PyUnicode_Check, which turns on the note about
  // subclasses.
  if (!PyUnicode_CheckExact(v.ptr())) raise_arg_type(name, "str", v, PyUnicode_Check(v.ptr()));
  return py::reinterpret_borrow<py::str>(v);
}

py::dict arg_dict(py::handle v, const char* name, bool subclass_note) {
  if (!PyDict_CheckExact(v.ptr()))
    raise_arg_type(name, "dict", v, subclass_note && PyDict_Check(v.ptr()));
  return py::reinterpret_borrow<py::dict>(v);
}

py::tuple arg_tuple(py::handle v, const char* name) {
  if (!PyTuple_CheckExact(v.ptr())) raise_arg_type(name, "tuple", v, PyTuple_Check(v.ptr()));
  return py::reinterpret_borrow<py::tuple>(v);
}

py::list arg_list(py::handle v, const char* name) {
  if (!PyList_CheckExact(v.ptr())) raise_arg_type(name, "list", v, PyList_Check(v.ptr()));
  return py::reinterpret_borrow<py::list>(v);
}

py::int_ arg_int(py::handle v, const char* name) {
  if (PyLong_CheckExact(v.ptr())) return py::reinterpret_borrow<py::int_>(v);
  // Strings and complex numbers are refused; a float or a bool goes through int(): 2.7 gives 2,
  // -2.7 gives -2, True gives 1.
  if (!PyNumber_Check(v.ptr()) || PyComplex_Check(v.ptr())) raise_arg_type(name, "int", v);
  // int() of a number truncates toward zero and raises ValueError/OverflowError for nan/inf.
  PyObject* r = PyNumber_Long(v.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(r);
}

long long to_ll(py::handle int_obj) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(int_obj.ptr(), &overflow);
  // -1 is also a real value, so only a set error marks a failure.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  // An int past the range is clamped: 2**70 answers LLONG_MAX.
  if (overflow > 0) return LLONG_MAX;
  if (overflow < 0) return LLONG_MIN;
  return v;
}

double ms_to_seconds(py::handle ms) {
  // Python true division: 1500 gives 1.5 and 7 gives 0.007.
  PyObject* r = PyNumber_TrueDivide(ms.ptr(), py::int_(1000).ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r).cast<double>();
}

py::object import(const char* name) {
  PyObject* m = PyImport_ImportModule(name);
  if (!m) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(m);
}

py::object import_for(const char* name, std::initializer_list<const char*> fromlist) {
  py::list names;
  for (const char* n : fromlist) names.append(pystr(n));
  // With a non-empty fromlist and level 0, the call answers the named module itself rather than
  // its top package, with the listed submodules imported.
  PyObject* m = PyImport_ImportModuleLevel(name, nullptr, nullptr, names.ptr(), 0);
  if (!m) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(m);
}

py::object import_from(py::handle module, const char* name) {
  PyObject* v = PyObject_GetAttrString(module.ptr(), name);
  if (v) return py::reinterpret_steal<py::object>(v);
  // Only a missing attribute moves on to the submodule lookup; any other error propagates.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  // As the interpreter does for "from m import n": a submodule already imported counts.
  py::object modname = getattr_or(module, "__name__", py::none());
  if (PyUnicode_Check(modname.ptr())) {
    py::object full = py::str("{}.{}").format(modname, name);
    PyObject* sub = PyImport_GetModule(full.ptr());
    if (sub) return py::reinterpret_steal<py::object>(sub);
    if (PyErr_Occurred()) PyErr_Clear();
  }
  py::object file = getattr_or(module, "__file__", py::none());
  // Builds the interpreter's own wording, e.g. "cannot import name 'X' from 'pkg.mod'
  // (/path/mod.py)".
  std::string msg = std::string("cannot import name '") + name + "' from " + repr_of(modname) +
                    " (" + (file.is_none() ? std::string("unknown location") : text_of(file)) + ")";
  PyObject* exc = PyObject_CallFunction(PyExc_ImportError, "O", pystr(msg).ptr());
  if (!exc) throw py::error_already_set();
  // The ImportError instance gets name and path like the interpreter's, and is then raised as
  // itself.
  PyObject_SetAttrString(exc, "name", modname.ptr());
  PyObject_SetAttrString(exc, "path", file.ptr());
  PyErr_SetObject(PyExc_ImportError, exc);
  Py_DECREF(exc);
  throw py::error_already_set();
}

py::object getattr_or(py::handle obj, const char* name, py::handle dflt) {
  PyObject* v = PyObject_GetAttrString(obj.ptr(), name);
  if (v) return py::reinterpret_steal<py::object>(v);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  return py::reinterpret_borrow<py::object>(dflt);
}

py::object dict_get(py::handle d, const char* key, py::handle dflt) {
  return d.attr("get")(pystr(key), dflt);
}

// ---- native callables ----------------------------------------------------------------------

namespace {
// The Native owns the name that def.ml_name points at and the def that the function object points
// at, so it lives on the heap and never moves.
struct Native {
  std::string name;
  NativeFn fn;
  PyMethodDef def{};
};

void native_destroy(PyObject* capsule) {
  // Runs when the capsule's last reference goes, which is when the function object is freed.
  delete static_cast<Native*>(PyCapsule_GetPointer(capsule, "up.native"));
}

PyObject* native_call(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs) {
  auto* n = static_cast<Native*>(PyCapsule_GetPointer(capsule, "up.native"));
  if (!n) return nullptr;
  // Python's arguments are borrowed; the handles add no references.
  std::vector<py::handle> hs(args, args + nargs);
  try {
    py::object r = n->fn(std::span<py::handle>(hs));
    // The result's reference is handed to the interpreter as the call's return value.
    return r.release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}
}  // namespace

py::object make_callable(const char* name, NativeFn fn) {
  auto* n = new Native{name, std::move(fn), {}};
  // The def is filled after construction so that it points at the name now stored in n.
  n->def = {n->name.c_str(),
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&native_call)),
            METH_FASTCALL, nullptr};
  PyObject* cap = PyCapsule_New(n, "up.native", native_destroy);
  if (!cap) {
    // No destructor is attached yet, so the Native is freed here.
    delete n;
    throw py::error_already_set();
  }
  PyObject* f = PyCFunction_New(&n->def, cap);
  // The function object holds its own reference to the capsule as its self, so it becomes the
  // capsule's sole owner.
  Py_DECREF(cap);
  if (!f) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(f);
}

}  // namespace up
