"""A KorvoUploader whose steps of later work (specs, pricing) are stood in for by recorders,
so the driver, the listing and media steps and the publish step run for real against the
simulated pages; and a sample product those real steps can list."""
from __future__ import annotations

from helpers import sim_state, spec_state
from products import template_product

STOOD_IN = [
    "_step_fill_reference_price", "_step_price_stock", "_apply_price_range",
    "_step_fill_merchant_code", "_step_fill_count_discount", "_set_delivery_time",
]

# The last step before publishing: the recorder keeps what the form holds then.
LAST_BEFORE_PUBLISH = "_set_delivery_time"

SAMPLE_TEMPLATE = "category = 女装>上衣>衬衫\nattr.材质 = 棉\nattr.风格 = 通勤|简约\n"


def sample_product(root, templates, **fields):
    """A product folder (three main images, one title) bound to an attribute template whose
    category the simulated category page offers in all its forms."""
    product = template_product(root, templates, SAMPLE_TEMPLATE, product_name="连衣裙")
    for name, value in fields.items():
        setattr(product, name, value)
    return product


def stand_in_class(korvo_module):
    """Subclass whose stood-in steps record (name, args) in `calls` and raise what `fail`
    names for them (an exception, or a list of them consumed one per call)."""

    class StandIn(korvo_module.KorvoUploader):
        def __init__(self, fetcher=None):
            super().__init__(fetcher)
            self.calls: list[tuple[str, tuple]] = []
            self.fail: dict = {}
            self.retries: list[tuple[str, object]] = []
            self.form_state = None
            self.spec_state = None

        def retry_step(self, action, name, max_retries=None):
            self.retries.append((name, max_retries))
            return super().retry_step(action, name, max_retries=max_retries)

        def _record(self, name, args):
            self.calls.append((name, args))
            if name == LAST_BEFORE_PUBLISH:
                self.form_state = sim_state(self.page)
                self.spec_state = spec_state(self.page)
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
    return StandIn
