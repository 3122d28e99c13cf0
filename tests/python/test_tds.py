# SPDX-License-Identifier: MIT
"""korvane.tds: GS1 identities from bytes or hex, encodings back, and a real
inventory of a field of SGTIN-96 tags read as identities."""

from __future__ import annotations

import pytest

import korvane
import korvane.tds as tds
from conftest import g2_tag

SGTIN = "3074257BF7194E4000001A85"


def test_decode_takes_bytes_or_hex_and_gives_every_form():
    spaced = "3074 257B F719 4E40 0000 1A85"
    for epc in (bytes.fromhex(SGTIN), bytearray.fromhex(SGTIN), SGTIN.lower(), spaced):
        identity = tds.decode(epc)
        assert identity.valid
        assert identity.epc == bytes.fromhex(SGTIN)
        assert identity.scheme == "sgtin-96"
        assert (identity.filter, identity.partition) == (3, 5)
        assert identity.fields == {"companyPrefix": "0614141", "itemReference": "812345",
                                   "serial": "6789"}
        assert identity.tag_uri == "urn:epc:tag:sgtin-96:3.0614141.812345.6789"
        assert identity.pure_uri == "urn:epc:id:sgtin:0614141.812345.6789"
        assert identity.element_string == "(01)80614141123458(21)6789"
        assert identity.digital_link == "https://id.gs1.org/01/80614141123458/21/6789"


def test_what_is_no_epc_decodes_raw_with_its_reason():
    identity = tds.decode(bytes.fromhex("3000" + SGTIN))
    assert not identity.valid
    assert identity.scheme is None and identity.pure_uri is None and identity.fields == {}
    assert identity.tag_uri == identity.raw_uri == "urn:epc:raw:112.x3000" + SGTIN
    assert identity.reason == "sgtin-96 takes 12 bytes, not 14"
    with pytest.raises(ValueError, match="not hexadecimal"):
        tds.decode("30zz")
    with pytest.raises(TypeError):
        tds.decode(5)  # type: ignore[arg-type]


def test_encode_round_trips_and_refuses_naming_the_rule():
    assert tds.encode("urn:epc:tag:sgtin-96:3.0614141.812345.6789").hex().upper() == SGTIN
    assert tds.encode("urn:epc:id:sgtin:0614141.812345.6789", scheme="sgtin-96", filter=3) == \
        bytes.fromhex(SGTIN)
    assert tds.encode("(01)80614141123458(21)6789", "sgtin-96", 3, company_prefix_length=7) == \
        bytes.fromhex(SGTIN)
    assert tds.decode(tds.encode("urn:epc:tag:grai-170:3.9521141.12345.32a%2Fb")).tag_uri == \
        "urn:epc:tag:grai-170:3.9521141.12345.32a%2Fb"
    with pytest.raises(ValueError, match="without leading zeros"):
        tds.encode("urn:epc:tag:sgtin-96:3.0614141.812345.001")
    with pytest.raises(ValueError, match="check digit"):
        tds.encode("(01)80614141123459(21)6789", "sgtin-96", 3, 7)
    plus = tds.decode(tds.encode("(01)79521141123453(21)32a/b", filter=3))
    assert (plus.scheme, plus.tag_uri, plus.aidc_data_toggle) == ("sgtin+", None, False)
    assert plus.digital_link == "https://id.gs1.org/01/79521141123453/21/32a%2Fb"
    assert "sgtin-96" in tds.SCHEMES and "sgtin+" in tds.SCHEMES and len(tds.SCHEMES) == 34


def test_a_field_of_sgtin_tags_reads_as_their_identities(simulate):
    uris = [f"urn:epc:tag:sgtin-96:1.0614141.812345.{serial}" for serial in (1, 22, 333, 4444)]
    epcs = [tds.encode(uri).hex().upper() for uri in uris]
    simulate([{"com": 1, "tags": {"g2": [g2_tag(epc) for epc in epcs]}}])
    with korvane.Reader(1) as reader:
        found = {tds.decode(tag.epc).tag_uri for tag in reader.inventory()}
    assert found == set(uris)
