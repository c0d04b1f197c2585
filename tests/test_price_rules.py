"""What both uploaders read from the interval price rules the same way: the split of a rule's
SKU text into value names (a static method of both classes)."""
from __future__ import annotations

import pytest


@pytest.fixture(params=["vexlo", "korvo"])
def uploader_cls(request, vexlo_module, korvo_module):
    return {"vexlo": vexlo_module.VexloUploader, "korvo": korvo_module.KorvoUploader}[request.param]


@pytest.mark.parametrize("text, names", [
    ("", []),
    ("白色", ["白色"]),
    ("白色 黑色,红色，蓝色", ["白色", "黑色", "红色", "蓝色"]),
    (", ,白色", ["白色"]),                       # separators at the ends leave no empty name
    ("白色、黑色", ["白色、黑色"]),               # the enumeration comma is no separator
    ("白色 白色", ["白色", "白色"]),              # duplicates stay
    ("红色,蓝色 白色", ["红色", "蓝色", "白色"]),
    ("S\u3000M\u00a0L\nXL\tXXL\r\n3XL", ["S", "M", "L", "XL", "XXL", "3XL"]),  # Unicode white space
    ("  38 , 39，，40  ", ["38", "39", "40"]),
    ("a-b;c", ["a-b;c"]),
])
def test_split_multi_sku(uploader_cls, text, names):
    assert uploader_cls._split_multi_sku(text) == names


def test_split_multi_sku_is_static_and_takes_only_a_text(uploader_cls):
    uploader = uploader_cls.__new__(uploader_cls)
    assert uploader._split_multi_sku(text="a b") == ["a", "b"]
    for bad in (None, 38, b"a b", ["a"]):
        with pytest.raises(TypeError, match="'text'"):
            uploader_cls._split_multi_sku(bad)
