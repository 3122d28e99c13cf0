# SPDX-License-Identifier: MIT
"""GS1 identities in EPCs (EPC Tag Data Standard 2.3).

``decode(epc)`` gives the :class:`Identity` of an EPC's bytes (or its
hexadecimal text): the scheme, filter, partition, the scheme's fields by
their standard names, the EPC Tag URI, the Pure Identity URI, the GS1
element string and the GS1 Digital Link URI.  Bytes that are no valid EPC
give an Identity whose ``tag_uri`` is the EPC Raw URI and whose ``reason``
says why.  The '+' schemes have no Tag URI or Pure Identity URI: their
identity is the element string and the Digital Link.  ``encode(text, scheme=None, filter=None)`` gives an EPC's bytes,
padded to whole words, or raises ValueError naming the rule it breaks.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Dict, Optional, Tuple, Union

from . import _korvane

__all__ = ["Identity", "decode", "encode", "SCHEMES"]

SCHEMES: Tuple[str, ...] = tuple(_korvane.tds_schemes())


@dataclass(frozen=True)
class Identity:
    epc: bytes
    scheme: Optional[str]
    filter: Optional[int]
    partition: Optional[int]
    aidc_data_toggle: Optional[bool]  # '+' schemes: whether +AIDC data follows
    fields: Dict[str, str] = field(hash=False)
    tag_uri: Optional[str]
    pure_uri: Optional[str]
    element_string: Optional[str]
    digital_link: Optional[str]
    raw_uri: Optional[str]
    reason: Optional[str]

    @property
    def valid(self) -> bool:
        """Whether the bytes are a valid EPC of a known scheme."""
        return self.reason is None


def decode(epc: Union[bytes, bytearray, memoryview, str]) -> Identity:
    """The identity of an EPC, given as bytes or as hexadecimal text."""
    if isinstance(epc, str):
        values = _korvane.tds_decode_hex(epc)
    elif isinstance(epc, (bytes, bytearray, memoryview)):
        values = _korvane.tds_decode(bytes(epc))
    else:
        raise TypeError(f"epc: bytes or hexadecimal text, not {type(epc).__name__}")
    if isinstance(epc, str) and values["reason"] is not None and not values["epc"]:
        raise ValueError(f"epc: {values['reason']}")
    return Identity(**values)


def encode(text: str, scheme: Optional[str] = None, filter: Optional[int] = None,
           company_prefix_length: Optional[int] = None) -> bytes:
    """The EPC of an EPC Tag URI, or of a Pure Identity URI, GS1 element
    string or GS1 Digital Link URI with its scheme and filter (an element
    string or Digital Link without the company prefix's length takes its
    '+' scheme)."""
    data, rule = _korvane.tds_encode(text, scheme or "", filter, company_prefix_length)
    if rule:
        raise ValueError(rule)
    return data
