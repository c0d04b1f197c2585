// Methods both uploader classes carry with the same behaviour: the constructor, the title
// library and React-controlled input filling, plus flows both modules share with
// per-module data (the pause banner).
#pragma once

#include "common/binding.hpp"
#include "common/host.hpp"

namespace up {

void add_constructor(ClassBuilder& cb);          // __init__(fetcher=None)
void add_title_library(ClassBuilder& cb);        // _get_title_from_file
void add_react_input_filling(ClassBuilder& cb);  // _js_fill_react_input

// Shows `message` in a fixed red bar at the bottom of the current page (one bar at most).
// The message travels as the script's argument, so any text shows verbatim. Failures are
// swallowed; `log_failure` chooses whether they are logged.
void show_pause_banner(const Uploader& u, py::handle message, bool log_failure);

// _show_pause_banner(message): the message must be a text; see show_pause_banner.
void add_pause_banner(ClassBuilder& cb, bool log_failure);

// The file searches' name test: the name holds `keyword` (case-sensitive) and its lower-cased
// form ends in one of `exts`.
bool file_name_matches(py::handle name, py::handle keyword, py::handle exts);

py::object os_path();  // os.path of the module

// Closes an open select dropdown the way a person would: a plain click on the page body at
// x 10, y 10, a spot outside every control.
void dismiss_dropdowns(const Uploader& u);

// The product's item number (property_library) stripped; "" when it has none (missing or
// None: a product without an item number is not an error).
py::str item_number(py::handle product);
// The item number for a product-code step; logs "货号为空，跳过" and answers "" when blank.
py::str item_number_to_fill(const Uploader& u, py::handle product);

// The whole text of a file, read in text mode (universal line ends) in `encoding`.
py::object read_text_file(py::handle path, const char* encoding);

}  // namespace up
