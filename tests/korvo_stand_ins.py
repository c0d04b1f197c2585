"""A KorvoUploader whose steps of later work (listing, specs, pricing) are stood in for by
recorders, so the driver, the media steps and the publish step run for real against the
simulated pages."""
from __future__ import annotations

STOOD_IN = [
    "_step_pre_publish_fill", "_step_pre_publish_category_check", "_step_upload_main_images",
    "_step_fill_title", "_step_fill_attrs", "_step_fill_product_code",
    "_step_handle_specs", "_step_fill_specs", "_verify_filled_specs", "_step_disable_size_chart",
    "_step_fill_reference_price", "_step_price_stock", "_apply_price_range",
    "_step_fill_merchant_code", "_step_fill_count_discount",
    "_set_delivery_time",
]


def stand_in_class(korvo_module, backoffice):
    """Subclass whose stood-in steps record (name, args) in `calls` and raise what `fail`
    names for them (an exception, or a list of them consumed one per call). Step 1 opens the
    category page (and, when `newer_form`, says it uploaded the main images there); step 2
    moves on to the publish form in the same tab."""

    class StandIn(korvo_module.KorvoUploader):
        def __init__(self, fetcher=None):
            super().__init__(fetcher)
            self.calls: list[tuple[str, tuple]] = []
            self.fail: dict = {}
            self.retries: list[tuple[str, object]] = []
            self.newer_form = False

        def retry_step(self, action, name, max_retries=None):
            self.retries.append((name, max_retries))
            return super().retry_step(action, name, max_retries=max_retries)

        def _record(self, name, args):
            self.calls.append((name, args))
            err = self.fail.get(name)
            if isinstance(err, list):
                err = err.pop(0) if err else None
            if err is not None:
                raise err

        def called(self, name):
            return [args for n, args in self.calls if n == name]

    def recorder(name):
        def method(self, *args):
            self._record(name, args)
        method.__name__ = name
        return method

    for name in STOOD_IN:
        setattr(StandIn, name, recorder(name))

    def pre_publish_fill(self, product, settings=None, fission_index=0):
        self._record("_step_pre_publish_fill", (product, settings, fission_index))
        self.page.goto(backoffice.url("korvo", "/goods/category?msfrom=kvb_sidenav"))
        self._pre_publish_uploaded_images = self.newer_form

    def category_check(self, product):
        self._record("_step_pre_publish_category_check", (product,))
        self.page.goto(backoffice.url("korvo", "/goods/goods_add?cat_id=1001"))

    StandIn._step_pre_publish_fill = pre_publish_fill
    StandIn._step_pre_publish_category_check = category_check
    return StandIn
