// Flows of the publish-form steps both modules run with their own selectors: the title step
// (publish tab, diagnostics, title library, React input) and the page fill scripts the host
// application keeps in its script folder.
#pragma once

#include <string_view>

#include "common/host.hpp"

namespace up {

// The title step on the publish form: adopts the first tab whose address holds
// `form_fragment` unless it is the current page already, prints the tab diagnostics (the
// title input's count under `input_label`), waits up to 15 s for the title input, takes the
// title for `fission_index` from the title library and fills it in. Raises "无法获取商品标题"
// without a title and "未找到标题输入框 <selector>" when the input is gone.
void fill_title_on_form(const Uploader& u, py::handle product, py::handle fission_index,
                        std::string_view form_fragment, const char* input_sel,
                        const char* input_label);

// <root>/scraper_tool/scraper_js/<name>, root being the folder that holds the app package
// (four levels above the module's own file).
py::object page_script_path(const char* name);

// Calls window.<fn> of a fill script already evaluated in the page with `data` and answers
// what the function answered. The name and the data travel in the script's argument, the data
// as JSON text (non-ASCII kept) parsed in the page, so the function receives the list or
// mapping itself.
py::object fill_function_answer(const Page& page, const char* fn, py::handle data);
// fill_function_answer's "log" lines of a mapping answer; any other answer has none.
py::list call_fill_function(const Page& page, const char* fn, py::handle data);

}  // namespace up
