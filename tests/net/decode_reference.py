"""Second reference decoder for the conformance test, for the encodings that
Node's TextDecoder lacks or decodes with another table: Python's codecs
behind the standard's byte-order-mark step. Python replaces malformed input
by rules of its own, so only input it decodes without error is compared.

  decode_reference.py INPUT.json
INPUT: {"cases": [[encoding name, hex]...]}
Output: [text or null...], null where no codec here stands for the encoding
or the input is malformed for it.
"""
import json
import sys

CODECS = {
    "iso-8859-16": "iso8859_16",
    "euc-kr": "cp949",
    "gbk": "gb18030",
    "gb18030": "gb18030",
    "big5": "big5hkscs",
}


def decode(name, data):
    for bom, codec in ((b"\xef\xbb\xbf", "utf-8"), (b"\xfe\xff", "utf-16-be"), (b"\xff\xfe", "utf-16-le")):
        if data.startswith(bom):
            return data[len(bom):].decode(codec, errors="replace")
    codec = CODECS.get(name)
    try:
        return None if codec is None else data.decode(codec)
    except UnicodeDecodeError:
        return None


cases = json.load(open(sys.argv[1]))["cases"]
json.dump([decode(name, bytes.fromhex(hex)) for name, hex in cases], sys.stdout)
