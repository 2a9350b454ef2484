#!/usr/bin/env python3
"""make_shapes.py FOLDER: writes the worst inputs the written limits allow,
one per shape, and prints one line per shape: NAME KIND FILE XML_BYTES, where
XML_BYTES is the uncompressed XML (or JSON) the parser has to read. The
workbooks stay inside every package limit (12 MiB input, 32 MiB per entry,
64 MiB in all, compression ratio at most 200)."""
import json
import os
import random
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
ROWS = 20000            # rows per worksheet
MERGES = 100000         # merged ranges per worksheet
SHARED = 500000         # shared strings
CELLS = 2000000         # cell elements per workbook
BUDGET = 256 << 20      # cell text, and warning text, per workbook


def col(i):
    s = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def workbook(out, sheets, shared=None, styles=None):
    """sheets: worksheet XML texts. Returns the XML bytes written."""
    n = len(sheets)
    parts = {
        "[Content_Types].xml": f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels": f'{DECL}<Relationships xmlns="{PKG}"><Relationship Id="rId1" '
        f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'{DECL}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>' +
        "".join(f'<sheet name="S{k + 1}" sheetId="{k + 1}" r:id="rId{k + 10}"/>' for k in range(n)) +
        "</sheets></workbook>",
    }
    rels = "".join(f'<Relationship Id="rId{k + 10}" Type="{REL}/worksheet" Target="worksheets/sheet{k + 1}.xml"/>'
                   for k in range(n))
    if shared is not None:
        rels += f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        parts["xl/sharedStrings.xml"] = shared
    if styles is not None:
        rels += f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/>'
        parts["xl/styles.xml"] = styles
    parts["xl/_rels/workbook.xml.rels"] = f'{DECL}<Relationships xmlns="{PKG}">{rels}</Relationships>'
    for k, xml in enumerate(sheets):
        parts[f"xl/worksheets/sheet{k + 1}.xml"] = xml
    total = 0
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, text in parts.items():
            data = text.encode()
            assert len(data) <= 32 << 20, (out, name, len(data))
            total += len(data)
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    assert total <= 64 << 20, (out, total)
    assert os.path.getsize(out) <= 12 << 20, (out, os.path.getsize(out))
    for info in zipfile.ZipFile(out).infolist():
        if info.file_size > 1 << 20 and info.compress_size and info.file_size // info.compress_size > 200:
            raise SystemExit(f"{out}: {info.filename} compresses past the ratio limit")
    return total


def worksheet(rows, after=""):
    return f'{DECL}<worksheet xmlns="{MAIN}"><sheetData>{"".join(rows)}</sheetData>{after}</worksheet>'


def numbered_rows(count, cells_per_row=1, style=None):
    s = f' s="{style}"' if style is not None else ""
    return [f'<row r="{r}">' + "".join(f'<c r="{col(c)}{r}"{s}><v>{r * 7 + c}</v></c>'
                                        for c in range(cells_per_row)) + "</row>"
            for r in range(1, count + 1)]


def styles_part(formats, xfs):
    return (f'{DECL}<styleSheet xmlns="{MAIN}"><numFmts count="{len(formats)}">' +
            "".join(f'<numFmt numFmtId="{i}" formatCode="{code}"/>' for i, code in formats) +
            f'</numFmts><cellXfs count="{len(xfs)}">' +
            "".join(f'<xf numFmtId="{n}"/>' for n in xfs) + "</cellXfs></styleSheet>")


def code(rnd, length):
    # Quoted literal text: a valid format code that compresses like real text.
    return "0.00&quot;" + "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(length)) + "&quot;"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(7)
    shapes = []

    def add(name, kind, path, size):
        shapes.append((name, kind, path, size))

    # Most merged ranges: the limit, each over data on two rows.
    merges = "".join(f'<mergeCell ref="A{r}:B{r + 1}"/>' for r in (1 + i % (ROWS - 1) for i in range(MERGES)))
    p = os.path.join(folder, "merges-most.xlsx")
    add("merges-most", "xlsx", p, workbook(p, [worksheet(numbered_rows(ROWS), f"<mergeCells>{merges}</mergeCells>")]))

    # The most merged ranges over every row, none holding data: the scan that
    # once cost ranges x rows.
    merges = "".join(f'<mergeCell ref="A1:{col(1 + i % 6)}{ROWS}"/>' for i in range(MERGES))
    rows = [f'<row r="{r}"><c r="H{r}"><v>{r}</v></c></row>' for r in range(1, ROWS + 1)]
    p = os.path.join(folder, "merges-empty.xlsx")
    add("merges-empty", "xlsx", p, workbook(p, [worksheet(rows, f"<mergeCells>{merges}</mergeCells>")]))

    # Merged ranges over every row, as many as the warning budget lets
    # through (each writes its warning on all 20,000 rows).
    warning = len("merged cells A1:AA20000 affect data")
    count = (BUDGET - 2 * ROWS * 64) // (warning * ROWS)
    merges = "".join(f'<mergeCell ref="A1:{col(1 + i % 500)}{ROWS}"/>' for i in range(count))
    p = os.path.join(folder, "merges-span.xlsx")
    add("merges-span", "xlsx", p, workbook(p, [worksheet(numbered_rows(ROWS), f"<mergeCells>{merges}</mergeCells>")]))

    # Most styles: a million cell formats over a thousand long custom codes,
    # every cell styled by another.
    formats = [(164 + i, code(rnd, 300)) for i in range(1000)]
    xfs = [164 + (i * 7919) % 1000 for i in range(1000000)]
    rows = [f'<row r="{r}">' + "".join(f'<c r="{col(c)}{r}" s="{(r * 13 + c * 7919) % 1000000}"><v>{r + c}</v></c>'
                                        for c in range(7)) + "</row>" for r in range(1, ROWS + 1)]
    p = os.path.join(folder, "styles-most.xlsx")
    add("styles-most", "xlsx", p, workbook(p, [worksheet(rows)], styles=styles_part(formats, xfs)))

    # The longest code: one custom code of 8 MiB on as many cells as the
    # warning budget lets through (each warning quotes the cut code).
    long_code = code(rnd, 8 << 20)
    per_cell = len('AB12345: unsupported numeric format "0.00\\"' + "x" * 250 + '…" (numFmtId 164); raw value kept')
    cells = min(CELLS, (BUDGET - (1 << 20)) // per_cell)
    width = 40
    sheets, left, r = [], cells, 0
    rows = []
    while left > 0:
        r += 1
        n = min(width, left)
        rows.append(f'<row r="{r}">' + "".join(f'<c s="1"><v>{r + c}</v></c>' for c in range(n)) + "</row>")
        left -= n
        if r == ROWS or left == 0:
            sheets.append(worksheet(rows))
            rows, r = [], 0
    p = os.path.join(folder, "codes-longest.xlsx")
    add("codes-longest", "xlsx", p, workbook(p, sheets, styles=styles_part([(164, long_code)], [0, 164])))

    # Most shared strings: the limit, each referenced once.
    strings = [f"reading {i} {rnd.randrange(10 ** 6)}" for i in range(SHARED)]
    sst = f'{DECL}<sst xmlns="{MAIN}" count="{SHARED}">' + "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>"
    width = 25
    rows = [f'<row r="{r}">' + "".join(f'<c t="s"><v>{(r - 1) * width + c}</v></c>' for c in range(width)) + "</row>"
            for r in range(1, SHARED // width + 1)]
    p = os.path.join(folder, "shared-most.xlsx")
    add("shared-most", "xlsx", p, workbook(p, [worksheet(rows)], shared=sst))

    # One long shared string on as many cells as the cell-text budget lets
    # through.
    text = "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(1 << 20))
    refs = BUDGET // len(text)
    rows = [f'<row r="{r}"><c t="s"><v>0</v></c></row>' for r in range(1, refs + 1)]
    p = os.path.join(folder, "shared-fanout.xlsx")
    add("shared-fanout", "xlsx", p, workbook(p, [worksheet(rows)],
                                              shared=f'{DECL}<sst xmlns="{MAIN}"><si><t>{text}</t></si></sst>'))

    # The deepest SOAP tree a 4 MiB response can hold.
    head = '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body>' \
           '<GetMsgResponse xmlns="urn:zimbraMail"><m id="1">'
    tail = "</m></GetMsgResponse></soap:Body></soap:Envelope>"
    unit = len('<mp part="1"></mp>')
    depth = ((4 << 20) - len(head) - len(tail)) // unit
    p = os.path.join(folder, "soap-deepest.xml")
    with open(p, "w") as f:
        f.write(head + '<mp part="1">' * depth + "</mp>" * depth + tail)
    add("soap-deepest", "soap", p, os.path.getsize(p))

    # The largest preview: the row limit, every field at its longest, within
    # the 64 MiB a preview may have.
    def field(prefix, n):
        return prefix + "".join(rnd.choice("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") for _ in range(n - len(prefix)))

    rows = []
    for i in range(ROWS):
        acct, svc, meter, event = field(f"A{i}-", 160), field("S", 160), field("M", 160), field("E", 160)
        period = "2026-11"
        rows.append({
            "eventKey": json.dumps(["1", "SIMULATED", "TEST", acct, svc, meter, period, event], separators=(",", ":")),
            "sourceCell": field(f"Readings!F{i + 1}-", 160), "account": acct, "service": svc, "meter": meter,
            "period": period, "event": event, "reading": "9" * 20, "reason": field("R", 512),
            "reviewNote": field("N", 1024),
        })
    preview = {"operator": "clerk", "lane": "TEST", "mode": "OFFLINE PREVIEW ONLY",
               "source": {"name": "readings.xlsx", "sha256": "ab" * 32}, "revision": 1,
               "counts": {"total": ROWS, "ready": ROWS, "held": 0}, "rows": rows}
    p = os.path.join(folder, "preview-largest.json")
    with open(p, "w") as f:
        json.dump(preview, f, indent=2)
        f.write("\n")
    assert os.path.getsize(p) <= 64 << 20
    add("preview-largest", "preview", p, os.path.getsize(p))

    for name, kind, path, size in shapes:
        print(name, kind, path, size)


if __name__ == "__main__":
    main()
