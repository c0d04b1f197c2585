// Small helpers over the interpreter: text conversion, raising, argument rules and the
// interpreter's own formatting. Everything here runs with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace up {
namespace py = pybind11;

// ---- text ------------------------------------------------------------------------------
// Texts cross between C++ (UTF-8 std::string) and Python (str). Lone surrogates (file names
// the system could not decode) survive the round trip through "surrogatepass".
std::string text_of(py::handle obj);           // str(obj) as UTF-8
py::str pystr(std::string_view utf8);          // UTF-8 -> str
std::string prefix(std::string_view utf8, size_t n_chars);  // first n code points
size_t char_count(std::string_view utf8);
py::str stripped(std::string_view utf8);       // str.strip(): all Unicode white space
std::string repr_of(py::handle obj);           // repr(obj)
std::string formatted(py::handle value, const char* spec);  // format(value, spec)
bool contains(std::string_view hay, std::string_view needle);
bool truthy(py::handle obj);                   // bool(obj), raising on error
py::object add(py::handle a, py::handle b);    // a + b
py::object float_of(py::handle v);             // float(v): ValueError/TypeError as float() raises
py::object int_of(py::handle v);               // int(v) of a number: cut toward zero, any size
py::object rounded(py::handle v, int ndigits); // round(v, ndigits)

// ---- raising -----------------------------------------------------------------------------
[[noreturn]] void raise(PyObject* exc_type, std::string_view msg);
[[noreturn]] void raise_runtime(std::string_view msg);
// The exception's text, str(e), of a caught Python error.
std::string error_text(const py::error_already_set& e);
// True when the caught error is an ordinary exception (the Exception family); interpreter
// exit and keyboard interrupts are never swallowed.
bool is_ordinary(const py::error_already_set& e);

// ---- argument rules ----------------------------------------------------------------------
// "Argument 'name' has incorrect type (expected T, got U)"
[[noreturn]] void raise_arg_type(const char* name, const char* expected, py::handle got,
                                 bool subclass_note = false);
py::str arg_str(py::handle v, const char* name);     // exactly str
// exactly dict; a dict subclass is refused with the interpreter's note on subclasses when
// `subclass_note`
py::dict arg_dict(py::handle v, const char* name, bool subclass_note = true);
py::tuple arg_tuple(py::handle v, const char* name); // exactly tuple
py::list arg_list(py::handle v, const char* name);   // exactly list
py::int_ arg_int(py::handle v, const char* name);    // any real number, truncated toward zero
long long to_ll(py::handle int_obj);                 // clamps huge values
double ms_to_seconds(py::handle ms);                 // ms / 1000, as the interpreter divides

// ---- interpreter helpers -----------------------------------------------------------------
py::object import(const char* name);
// The package `name` with the submodules in `fromlist` imported, as "from name import ..." does.
py::object import_for(const char* name, std::initializer_list<const char*> fromlist);
// from <module> import <name>, with the interpreter's ImportError when the name is missing.
py::object import_from(py::handle module, const char* name);
py::object getattr_or(py::handle obj, const char* name, py::handle dflt);
// dict.get(key, default)
py::object dict_get(py::handle d, const char* key, py::handle dflt);

// A Python callable backed by a C++ function (captures by value; lives as long as Python
// holds it).
using NativeFn = std::function<py::object(std::span<py::handle> args)>;
py::object make_callable(const char* name, NativeFn fn);

}  // namespace up
