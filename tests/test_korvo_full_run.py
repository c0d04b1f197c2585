"""One whole publish_product run of the plain second module, no step spied on: a product
with SKU images, templates, a price, interval price rules and merchant codes goes through all
21 steps on the simulated back office, which refuses rows without stock or price."""
from __future__ import annotations

from helpers import step_lines, submitted_form
from korvo_sample import EXPECTED_ROWS, KNOBS, SETTINGS, priced_product


def test_a_priced_product_publishes_through_every_step(korvo_module, fetcher, backoffice, tmp_path,
                                                       templates):
    backoffice.set("korvo", **KNOBS)
    uploader = korvo_module.KorvoUploader(fetcher)
    result = uploader.publish_product(priced_product(tmp_path, templates), dict(SETTINGS))

    assert result == (True, 0, "")
    log = uploader.log_lines
    assert len(step_lines(log)) == 21
    assert not [line for line in log if line.startswith("[重试]")]
    form = submitted_form(fetcher._page)
    rows = {"-".join(r["values"]): (r["stock"], *r["prices"], r["code"]) for r in form["rows"]}
    assert rows == EXPECTED_ROWS
    assert form["values"]["reference_price"] == "299"  # 59.9 x 5, cut to a whole number
    assert form["values"]["count_discount"] == "9.9"
    assert form["delivery"] == "24小时发货及揽收"
    assert "[商家编码] 填写完成: 4/4" in log
