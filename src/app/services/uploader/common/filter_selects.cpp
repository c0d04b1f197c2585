/*
 * Resets at most two filter selects, each through the back office's own open and toggle callbacks,
 * then closes the dropdown. A failure stays within its select.
 */
#include "common/filter_selects.hpp"

#include <algorithm>

#include "common/shared.hpp"

namespace up {

void reset_filter_selects(const Uploader& u, const Locator& selects, long long count,
                          const SelectAllReset& how) {
  const long long n = std::min<long long>(count, 2);
  u.log(std::string(how.tag) + "重置 " + std::to_string(n) + " 个SKU筛选下拉框");
  for (long long i = 0; i < n; ++i) {
    const std::string tag = std::string(how.tag) + "select[" + std::to_string(i) + "] ";
    try {
      Locator select = selects.nth(i);
      if (select.count() == 0) {
        u.log(tag + "不存在，跳过");
        continue;
      }
      how.open(select);
      u.pause(300, 400);
      const std::string first = how.toggle();
      u.log(tag + "点击1 -> " + first);
      u.pause(how.toggle_pause_lo, how.toggle_pause_hi);
      // On an unticked select-all, the first click ticks every value, so a second click leaves
      // none chosen. WAS_CHECKED, or a not-found word from the page script, gets no second click.
      if (first == "WAS_UNCHECKED") {
        const std::string second = how.toggle();
        u.log(tag + "点击2(取消全选) -> " + second);
        u.pause(how.toggle_pause_lo, how.toggle_pause_hi);
      }
      dismiss_dropdowns(u);
      u.pause(200, 300);
      u.log(tag + "重置完成");
    } catch (py::error_already_set& e) {
      // Only ordinary exceptions are contained here; any other error ends the whole reset.
      if (!is_ordinary(e)) throw;
      u.log(tag + "异常: " + error_text(e));
      quietly([&] { dismiss_dropdowns(u); });
    }
  }
}

}  // namespace up
