// The SKU filter selects of the batch-setting row above the SKU table, as both uploaders reset
// them: each select's dropdown has a select-all item, and a reset leaves no value chosen.
#pragma once

#include <functional>
#include <string>

#include "common/host.hpp"

namespace up {

// What differs between the back offices' filter selects.
struct SelectAllReset {
  const char* tag;                                  // the start of every log line
  std::function<void(const Locator& select)> open;  // opens the select's dropdown
  // Clicks the open dropdown's select-all item; answers "WAS_CHECKED" or "WAS_UNCHECKED" (as
  // it was before the click), or the page script's word for what it did not find.
  std::function<std::string()> toggle;
  int toggle_pause_lo, toggle_pause_hi;  // ms, after each click of the select-all item
};

// Resets the first two of `selects` (fewer when `count` is smaller): logs "<tag>重置 N
// 个SKU筛选下拉框"; for select i, whose lines start "<tag>select[i] ", logs "不存在，跳过" when it
// is missing, else opens it (pause 300-400 ms) and clicks the select-all item ("点击1 ->
// <answer>"); when that item was unticked the click ticked every value, so it is clicked once
// more ("点击2(取消全选) -> <answer>"). Then the dropdown is closed (pause 200-300 ms) and
// "重置完成" logged. An error of one select is logged "异常: <text>", its dropdown closed where
// that works, and the next select is reset.
void reset_filter_selects(const Uploader& u, const Locator& selects, long long count,
                          const SelectAllReset& how);

}  // namespace up
