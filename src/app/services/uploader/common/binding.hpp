// Binding C++ method bodies onto a class whose base is the host's pure-Python class.
//
// The class is created as a class statement creates it: its whole namespace (methods and
// class attributes, in registration order) is handed to the base's metaclass in one call, so
// an abstract base sees its abstract methods implemented and a base's __init_subclass__ sees
// every method. Each method is a real method descriptor (so qualname, inspect.signature, the
// self type check and super() from a host subclass all behave as for a built-in method); its
// C entry binds the arguments by the interpreter's rules (positional or keyword, defaults,
// the usual TypeErrors) and calls the C++ body. One parameter list per method drives both the
// binding and the text signature, so the two cannot drift apart.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "common/pyutil.hpp"

namespace up {

// Bound arguments of one call, in parameter order (defaults filled in).
struct Args {
  PyObject* const* v;
  size_t n;
  py::handle operator[](size_t i) const { return v[i]; }
};

using Body = py::object (*)(py::handle self, const Args& a);
// Argument type checks a method makes before the interpreter's binding errors (missing, extra
// or doubled arguments) are raised: it sees every argument that could be bound (defaults
// filled in); a required one that was not given is null.
using TypesFirst = void (*)(const Args& a);

// A parameter: required, or with a default (None, an int or a text).
struct P {
  const char* name;
  py::object def;  // null: required
  explicit P(const char* n) : name(n) {}
  P(const char* n, py::none) : name(n), def(py::none()) {}
  P(const char* n, bool v) : name(n), def(py::bool_(v)) {}
  P(const char* n, int v) : name(n), def(py::int_(v)) {}
  P(const char* n, const char* v) : name(n), def(pystr(v)) {}
};

class ClassBuilder {
 public:
  // Starts the namespace of class `name` of `module` with the given bases.
  ClassBuilder(py::handle module, const char* name, py::tuple bases, const char* doc);
  ClassBuilder& attr(const char* name, py::handle value);
  ClassBuilder& method(const char* name, std::initializer_list<P> params, Body body,
                       const char* doc = "", TypesFirst types_first = nullptr);
  ClassBuilder& static_method(const char* name, std::initializer_list<P> params, Body body,
                              const char* doc = "");
  // The class: created on the first call through the metaclass of the first base, from the
  // namespace registered so far; nothing can be added afterwards.
  py::object cls();

 private:
  ClassBuilder& add(const char* name, std::initializer_list<P> params, Body body,
                    const char* doc, bool is_static, TypesFirst types_first);
  void put(const char* name, py::handle value);
  py::tuple bases_;
  py::dict ns_;
  py::object cls_;
  std::vector<py::object> descriptors_;  // the methods, re-pointed to the class once it exists
  std::string module_name_;
  std::string qualname_;
};

// A plain namespace class (no bases but object) with attributes in the given order.
py::object make_namespace_class(py::handle module, const char* name,
                                const std::vector<std::pair<const char*, py::object>>& attrs,
                                const char* doc = nullptr);

// Module entry point helper: creates the module and runs `init`; an exception raised during
// initialisation reaches the importer unchanged and the module is discarded.
PyObject* create_module(PyModuleDef* def, void (*init)(py::module_ m));

}  // namespace up
