#!/usr/bin/env python3
"""make-seeds.py OUT [--largest]: seeds for the fuzz targets whose inputs come from other
programs (the mail server, the capture child, the update feed), written as
those programs send them. Each target gets a few small seeds in OUT/<target>/
and, with --largest, in OUT/largest/ the largest legitimate input its bounds allow, by which
the run scripts' time and memory limits were measured."""
import json
import os
import struct
import sys

out = sys.argv[1]
largest = "--largest" in sys.argv[2:]


def put(rel, data):
    path = os.path.join(out, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


SOAP_MAX = 4 * 1024 * 1024  # one SOAP response
ENV = ('<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">'
       '<soap:Header><context xmlns="urn:zimbra"/></soap:Header><soap:Body>%s</soap:Body>'
       '</soap:Envelope>')


def msg(parts, mid="257"):
    return ENV % ('<GetMsgResponse xmlns="urn:zimbraMail"><m id="%s" d="1764489600000">'
                  '<e a="field@example.org" t="f"/><e a="desk@example.org" t="t"/>'
                  '<su>November readings</su>%s</m></GetMsgResponse>' % (mid, parts))


XLSX = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
put("mailbox_response/auth.xml",
    ENV % '<AuthResponse xmlns="urn:zimbraAccount"><authToken>0_abc123</authToken>'
          '<lifetime>172799999</lifetime></AuthResponse>')
put("mailbox_response/search.xml",
    ENV % '<SearchResponse xmlns="urn:zimbraMail" more="0"><m id="257"/><m id="-258"/>'
          '<m id="300"/></SearchResponse>')
put("mailbox_response/message.xml", msg(
    '<mp part="TEXT" ct="multipart/mixed"><mp part="1" ct="text/plain" s="120"/>'
    '<mp part="2" ct="%s" s="20480" filename="readings-2026-11.xlsx"/>'
    '<mp part="3" ct="multipart/alternative"><mp part="3.1" ct="application/octet-stream" '
    's="9" filename="Extra &amp; more.XLSX"/></mp></mp>' % XLSX))
put("mailbox_response/fault.xml",
    ENV % '<soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code>'
          '<soap:Reason><soap:Text>no such message</soap:Text></soap:Reason></soap:Fault>')

# The largest: a message whose part tree fills the response bound, nested and
# wide, with every part an attachment the walk has to look at.
part = '<mp part="2.%d" ct="' + XLSX + '" s="20480" filename="readings-%d.xlsx"/>'
body, n = [], 0
room = SOAP_MAX - len(msg("")) - 64
while room > 0:
    p = part % (n, n)
    if n % 50 == 0:
        p = '<mp part="%d" ct="multipart/mixed">' % n + p + "</mp>"
    body.append(p)
    room -= len(p)
    n += 1
if largest:
    put("largest/mailbox_response.xml", msg("".join(body[:-1])))

# The capture child's one line: rows top first, cursor, inhibit state.
def screen(rows, **kw):
    doc = {"rows": rows, "cursorRow": 20, "cursorCol": 7, "inputInhibited": False,
           "inhibitReason": 0, "windowBlocked": False}
    doc.update(kw)
    return json.dumps(doc, separators=(",", ":"))


title = [" RK417P                 METER READING ENTRY                 TEST  ",
         " 2026-11                                                          "]
put("screen_snapshot/ready.json", screen(title + [" " * 80] * 22))
put("screen_snapshot/final.json",
    screen([" RK482P   METER READING ENTRY   FINAL", "", "Enter account"] + [""] * 21))
put("screen_snapshot/inhibited.json",
    screen(title, inputInhibited=True, inhibitReason=-1, windowBlocked=True))
put("screen_snapshot/escaped.json",
    '{"Rows":["\\u0000RK417P\\u00e9","\\ud83d\\ude00"],"CURSORROW":1,"extra":[1,{"a":null}]}')
# The largest screen the script reads: 64 rows of 256 characters, each one
# escaped as \uXXXX.
if largest:
    put("largest/screen_snapshot.json", screen(["\u00e9" * 256] * 64).replace("\u00e9", "\\u00e9"))

# The update package's inputs: a manifest and small PE and ELF headers.
put("update_package/manifest.json",
    '{"build":50002,"os":"linux","arch":"amd64","size":1024,"sha256":'
    '"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","signature":"AAAA=="}')
put("update_package/faults.json", '{"Build":1,"build":2,"os":null,"note":[1,{"a":"\\ud800"}]}')
pe = bytearray(0x400)
pe[0:2] = b"MZ"
struct.pack_into("<I", pe, 0x3C, 0x40)
pe[0x40:0x44] = b"PE\0\0"
struct.pack_into("<HHIIIHH", pe, 0x44, 0x8664, 1, 0, 0, 0, 240, 0x0102)
struct.pack_into("<H", pe, 0x58, 0x20B)
struct.pack_into("<II", pe, 0x58 + 240 + 16, 0x200, 0x200)
put("update_package/pe64", bytes(pe))
elf = bytearray(64 + 56 + 64)
elf[0:7] = b"\x7fELF\x02\x01\x01"
struct.pack_into("<HHIQQQIHHHHHH", elf, 16, 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 64, 0, 0)
put("update_package/elf64", bytes(elf))
# The largest: an image at the 64 MiB limit whose headers the readers walk.
if largest:
    big = bytearray(64 << 20)
    big[0:len(pe)] = pe
    put("largest/update_package", bytes(big))
