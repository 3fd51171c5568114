#!/usr/bin/env python3
"""Writes resources/GB_BIG5.ini, the GB2312 <-> Big5 character table.

Section "GBOrders": key = GB index (lead - 0xA1) * 94 + (trail - 0xA1), 0..8177; value = the
Big5 code (lead * 256 + trail, decimal) of the character's traditional form.
Section "BIG5Orders": key = Big5 index (lead - 0xA1) * 157 + t, 0..14757; value = the GB2312
code of the character's simplified form.

The character mappings come from the OpenCC dictionaries shipped by the Debian package
"opencc" (dumped to text with its tool opencc_dict); the code pages are Python's 'gb2312' and
'cp950' codecs. Every index gets a non-zero value: a character without a counterpart maps to
itself when the other code page has it, anything else to the full-width question mark of the
other code page.

Usage: make_gb_big5.py [--opencc-dir /usr/share/opencc] [--output resources/GB_BIG5.ini]
"""

import argparse
import os
import subprocess
import sys
import tempfile

GB_COUNT = 8178
BIG5_COUNT = 14758
GB_QUESTION = 0xA3BF    # U+FF1F in GB2312
BIG5_QUESTION = 0xA148  # U+FF1F in Big5

DICTIONARIES = ("STCharacters", "TSCharacters", "TWVariants", "TWVariantsRev")


def load_dictionaries(opencc_dir):
    """Dumps each .ocd2 dictionary with opencc_dict and reads it: char -> list of candidates."""
    tables = {}
    with tempfile.TemporaryDirectory() as work:
        for name in DICTIONARIES:
            source = os.path.join(opencc_dir, name + ".ocd2")
            target = os.path.join(work, name + ".txt")
            subprocess.run(["opencc_dict", "-i", source, "-o", target, "-f", "ocd2", "-t", "text"],
                           check=True)
            table = {}
            with open(target, encoding="utf-8") as f:
                for line in f:
                    line = line.rstrip("\r\n")
                    if not line or "\t" not in line:
                        continue
                    key, values = line.split("\t", 1)
                    candidates = values.split()
                    if len(key) == 1 and candidates:
                        table[key] = [c for c in candidates if len(c) == 1]
            tables[name] = table
    return tables


def gb_pair(index):
    return bytes((0xA1 + index // 94, 0xA1 + index % 94))


def big5_pair(index):
    lead = 0xA1 + index // 157
    t = index % 157
    trail = 0x40 + t if t < 63 else 0xA1 + t - 63
    return bytes((lead, trail))


def decode(pair, codec):
    try:
        text = pair.decode(codec)
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def encode(char, codec):
    """The two-byte code of char in codec, or None when the code page has no such character."""
    try:
        data = char.encode(codec)
    except UnicodeEncodeError:
        return None
    return data[0] * 256 + data[1] if len(data) == 2 else None


def unique(items):
    seen = []
    for item in items:
        if item not in seen:
            seen.append(item)
    return seen


def traditional_candidates(char, st, tw_variants):
    """Traditional forms of a simplified character, best first, ending with the character."""
    candidates = []
    for c in st.get(char, [char]):
        candidates += [tw_variants[c][0]] if c in tw_variants else []
        candidates.append(c)
    return unique(candidates + [char])


def simplified_candidates(char, tw_variants_rev, ts):
    """Simplified forms of a traditional character, best first, ending with the character."""
    forms = unique(tw_variants_rev.get(char, []) + [char])
    candidates = []
    for form in forms:
        candidates += ts.get(form, [])
    return unique(candidates + forms)


def first_encodable(candidates, codec):
    for c in candidates:
        code = encode(c, codec)
        if code:
            return code
    return None


def preimages(orders, chars, codec):
    """Target code -> the lowest own code (in codec) of the characters that convert to it."""
    result = {}
    for index, target in enumerate(orders):
        own = encode(chars[index], codec) if target is not None and chars[index] else None
        if own and (target not in result or own < result[target]):
            result[target] = own
    return result


def build(tables):
    st, ts = tables["STCharacters"], tables["TSCharacters"]
    tw_variants, tw_variants_rev = tables["TWVariants"], tables["TWVariantsRev"]

    gb_chars = [decode(gb_pair(i), "gb2312") for i in range(GB_COUNT)]
    big5_chars = [decode(big5_pair(i), "cp950") for i in range(BIG5_COUNT)]
    gb_orders = [first_encodable(traditional_candidates(c, st, tw_variants), "cp950") if c else None
                 for c in gb_chars]
    big5_orders = [first_encodable(simplified_candidates(c, tw_variants_rev, ts), "gb2312")
                   if c else None for c in big5_chars]

    # A character none of whose forms exists in the other code page takes the lowest code of
    # the other side that converts to it (GB 瘘 -> Big5 瘺, whose simplified form it is).
    gb_from_big5 = preimages(big5_orders, big5_chars, "cp950")
    big5_from_gb = preimages(gb_orders, gb_chars, "gb2312")
    for index, char in enumerate(gb_chars):
        if char and gb_orders[index] is None:
            gb_orders[index] = gb_from_big5.get(encode(char, "gb2312"))
    for index, char in enumerate(big5_chars):
        if char and big5_orders[index] is None:
            big5_orders[index] = big5_from_gb.get(encode(char, "cp950"))

    return [code or BIG5_QUESTION for code in gb_orders], \
        [code or GB_QUESTION for code in big5_orders]


def check(gb_orders, big5_orders):
    """The pairs every release of the table must convert."""
    def gb_index(char):
        data = char.encode("gb2312")
        return (data[0] - 0xA1) * 94 + (data[1] - 0xA1)

    def big5_index(char):
        data = char.encode("cp950")
        t = data[1] - 0x40 if data[1] <= 0x7E else data[1] - 0xA1 + 63
        return (data[0] - 0xA1) * 157 + t

    for simplified, traditional in (("这", "這"), ("国", "國"), ("为", "為"), ("体", "體")):
        assert gb_orders[gb_index(simplified)] == encode(traditional, "cp950"), simplified
        assert big5_orders[big5_index(traditional)] == encode(simplified, "gb2312"), traditional
    assert gb_orders[gb_index("发")] == encode("發", "cp950")
    assert all(gb_orders) and all(big5_orders)


def write(path, gb_orders, big5_orders):
    lines = [
        "; GB2312 <-> Big5 conversion table, generated by resources/tools/make_gb_big5.py.",
        "; Mappings: OpenCC dictionaries STCharacters + TWVariants (GB2312 -> Big5) and",
        "; TWVariantsRev + TSCharacters (Big5 -> GB2312); code pages: Python 'gb2312', 'cp950'.",
        "; GBOrders: key = (lead - 0xA1) * 94 + (trail - 0xA1), value = Big5 code (decimal).",
        "; BIG5Orders: key = (lead - 0xA1) * 157 + t, value = GB2312 code (decimal).",
        "; Characters without a counterpart map to the full-width question mark (A3BF / A148).",
        "; Do not edit by hand; run the script again instead.",
        "",
        "[GBOrders]",
    ]
    lines += ["%d=%d" % (i, v) for i, v in enumerate(gb_orders)]
    lines += ["", "[BIG5Orders]"]
    lines += ["%d=%d" % (i, v) for i, v in enumerate(big5_orders)]
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--opencc-dir", default="/usr/share/opencc")
    parser.add_argument("--output", default=os.path.join(here, os.pardir, "GB_BIG5.ini"))
    args = parser.parse_args()

    gb_orders, big5_orders = build(load_dictionaries(args.opencc_dir))
    check(gb_orders, big5_orders)
    write(os.path.normpath(args.output), gb_orders, big5_orders)
    print("wrote %s: %d GB and %d Big5 entries" %
          (os.path.normpath(args.output), len(gb_orders), len(big5_orders)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
