#!/usr/bin/env python3
"""xml_tokenizer_seeds.py OUT [MAX_BYTES]: writes seeds for the XML tokenizer
target to OUT: every XML part of the workbooks in tests/xlsx/fixtures and
fuzz/corpus/xlsx_read (parts over MAX_BYTES, default 65536, are cut to a
prefix: the fuzzer mutates small inputs), the SOAP responses of
fuzz/corpus/mailbox_response, hand-made documents at the edges of what the
fast tokenizer reads, and long runs with every byte that stops its block
scans at every offset of a block."""
import hashlib
import os
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = sys.argv[1]
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 65536
os.makedirs(out, exist_ok=True)
seen = set()


def put(data):
    data = data[:limit]
    digest = hashlib.sha1(data).hexdigest()
    if digest in seen:
        return
    seen.add(digest)
    with open(os.path.join(out, digest), "wb") as f:
        f.write(data)


def workbooks():
    for top in (os.path.join(root, "tests/xlsx/fixtures"), os.path.join(here, "corpus/xlsx_read")):
        for folder, _, files in os.walk(top):
            for name in files:
                yield os.path.join(folder, name)


for path in workbooks():
    try:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                if info.filename.endswith((".xml", ".rels")) and info.file_size <= 64 << 20:
                    try:
                        put(z.read(info))
                    except Exception:
                        pass  # a damaged entry: the workbook fuzzer's business
    except Exception:
        pass

soap = os.path.join(here, "corpus/mailbox_response")
if os.path.isdir(soap):
    for name in sorted(os.listdir(soap)):
        with open(os.path.join(soap, name), "rb") as f:
            put(f.read())

S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
edges = [
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<sst xmlns="%s" count="2">'
    '<si><t xml:space="preserve"> a&amp;b&#x41;&#66;\r\nc\rd </t></si>'
    '<si><r><rPr/><t>x</t></r></si></sst>' % S,
    '\ufeff<?xml version=\'1.0\' encoding=\'utf-8\'?><worksheet xmlns="%s" xmlns:r="%s">'
    '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t><![CDATA[<b>\r\n]]></t></is></c>'
    '</row></sheetData></worksheet>' % (S, R),
    '<a xmlns:p="u" p:x="1" x="2"><p:b xmlns:p="v" p:x="3"/><c xmlns="w"><d xmlns=""/></c></a>',
    '<a xmlns:p="u" xmlns:q="u" p:x="1" q:x="2"/>',
    '<a b="\t1\r\n2\n3&#9;&#10;&#13;" c=\'"\' d="\'"/>',
    '<a>&#0;</a>', '<a>&#xD800;</a>', '<a>&#x110000;</a>', '<a>&#xFFFE;</a>', '<a>&unknown;</a>',
    '<a>]]></a>', '<a><!-- x -- y --></a>', '<a><!-- x ---></a>', '<a>\x01</a>',
    '<a/><b/>', '<a/>text', '<a/><?pi x?>', '<a/><!-- end -->\n',
    '<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>', '<a/><!DOCTYPE a>',
    '<?xml version="1.0" encoding="ISO-8859-1"?><a/>', '<?xml version="1.1"?><a/>',
    '<a><b></a></b>', '<a b="1" b="2"/>', '<a b="1"c="2"/>', '<p:a/>', '<a xmlns:p=""/>',
    '<a xmlns:xml="http://www.w3.org/XML/1998/namespace"/>', '<a:b:c/>', '<:a/>', '<a:/>',
    '<\u00e9l\u00e9ment attr\u00e9="\u20ac"/>', '<a>\u20ac\U0001F600</a>',
    '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body>'
    '<AuthResponse xmlns="urn:zimbraAccount"><authToken>tok&amp;en</authToken></AuthResponse>'
    '</soap:Body></soap:Envelope>',
    '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body>'
    '<GetMsgResponse xmlns="urn:zimbraMail"><m id="1" d="2"><su>Readings</su>'
    '<e a="a@b" t="f"/><mp part="1" ct="multipart/mixed"><mp part="1.1" ct="text/plain" s="3"/>'
    '<mp part="2" ct="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" '
    'filename="r.xlsx" s="1200"/></mp></m></GetMsgResponse></soap:Body></soap:Envelope>',
]
for e in edges:
    put(e.encode("utf-8"))
put(b"<a>\xc0\xaf</a>")  # an overlong form
put(b"<a>\xed\xa0\x80</a>")  # a surrogate
put(b"<a>\xef\xbf\xbe</a>")  # U+FFFE
put(b"\xff\xfe<\x00a\x00/\x00>\x00")

# Long runs for the block scans: each byte or sequence that needs a look of its
# own, at every offset of two 16-byte blocks of a run, in each place a scan
# runs: one document with an element per offset (where the piece is allowed,
# all of them read), and one with the piece once near the end, where the
# byte-wise tail reads it.
places = [
    (b"<t>", b"</t>"),
    (b'<t v="', b'"/>'),
    (b"<t v='", b"'/>"),
    (b"<t><!--", b"--></t>"),
    (b"<t><![CDATA[", b"]]></t>"),
    (b"<t>&#65;", b"</t>"),  # the scan after a decoded piece
    (b'<t v="&amp;', b'"/>'),
]
pieces = [bytes([c]) for c in list(range(0x20)) + [0x7F] + [ord(c) for c in "<>&]\"'-= "]]
pieces += [b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xef\xbf\xbd", b"\x80", b"\xc0\xaf",
           b"\xe2\x82", b"\xed\xa0\x80", b"\xef\xbf\xbe", b"\xf4\x90\x80\x80", b"\xff", b"]]>", b"--",
           b"-->", b"&amp;", b"&#10;", b"&#x9;", b"\r\n", b"\n\r"]
for open_, close in places:
    for piece in pieces:
        runs = b"".join(open_ + b"x" * k + piece + b"y" * (40 - k) + close for k in range(32))
        put(b"<r>" + runs + b"</r>")
        put(b"<r>" + open_ + b"x" * 37 + piece + close + b"</r>")
print("seeds: %d files in %s" % (len(seen), out))
