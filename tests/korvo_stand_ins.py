"""A KorvoUploader whose every step runs for real against the simulated pages, with a few
steps spied on (their calls recorded, or failed when a test says so); and a sample product
those real steps can list."""
from __future__ import annotations

from helpers import sim_state, spec_state
from products import template_product

# Real steps whose calls tests look at: recorded (or failed as `fail` says), then run.
SPIED = ["_step_price_stock", "_apply_price_range", "_step_fill_merchant_code"]

SAMPLE_TEMPLATE = "category = 女装>上衣>衬衫\nattr.材质 = 棉\nattr.风格 = 通勤|简约\n"


def sample_product(root, templates, **fields):
    """A product folder (three main images, one title) bound to an attribute template whose
    category the simulated category page offers in all its forms."""
    product = template_product(root, templates, SAMPLE_TEMPLATE, product_name="连衣裙")
    for name, value in fields.items():
        setattr(product, name, value)
    return product


def stand_in_class(korvo_module):
    """Subclass whose spied steps record (name, args) in `calls` and raise what `fail` names
    for them (an exception, or a list of them consumed one per call); it keeps what the form
    and its spec section hold when publishing starts in `form_state` and `spec_state`."""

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
            err = self.fail.get(name)
            if isinstance(err, list):
                err = err.pop(0) if err else None
            if err is not None:
                raise err

        def called(self, name):
            return [args for n, args in self.calls if n == name]

        def _step_publish(self, product, settings=None):
            self.form_state = sim_state(self.page)
            self.spec_state = spec_state(self.page)
            return super()._step_publish(product, settings)

    def spy(name):
        def method(self, *args):
            self._record(name, args)
            return getattr(super(StandIn, self), name)(*args)
        method.__name__ = name
        return method

    for name in SPIED:
        setattr(StandIn, name, spy(name))
    return StandIn
