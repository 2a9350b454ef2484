#!/usr/bin/env python3
"""make_readings.py OUT.xlsx ROWS {shared|inline} [SHEETS [NOISE]]: a
meter-reading workbook of SHEETS sheets (default 1) of ROWS rows each (a title
row, a header row, then data rows of 7 columns). NOISE adds that many random
letters to the reason column, to make a package that compresses poorly (for
the one near the 12 MiB input limit) in shared-string or
inline-string form, deflated like a spreadsheet program would."""
import random
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
HEADER = ["Account", "Service", "Meter", "Period", "Event", "New reading", "Reason"]
COLS = "ABCDEFG"


def main():
    out, rows, form = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sheets = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    noise = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    rnd = random.Random(5)
    strings, index = [], {}

    def sref(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    def text_cell(ref, text):
        if form == "shared":
            return f'<c r="{ref}" t="s"><v>{sref(text)}</v></c>'
        return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'

    def worksheet(sheet):
        body = [f'<row r="1">{text_cell("A1", "Meter readings March 2024")}</row>']
        body.append('<row r="2">' + "".join(text_cell(f"{c}2", h) for c, h in zip(COLS, HEADER)) + "</row>")
        for i in range(rows - 2):
            r = i + 3
            values = [f"{100000 + sheet * rows + i}", ["WATER", "GAS", "POWER"][i % 3], f"M-{i % 9000:04d}", "2024-03",
                      ["READ", "ESTIMATE"][i % 2]]
            cells = [text_cell(f"{c}{r}", v) for c, v in zip(COLS, values)]
            cells.append(f'<c r="F{r}"><v>{1000 + (i * 37) % 9000}.{i % 10}</v></c>')
            reason = ["routine", "access refused", "customer read"][i % 3]
            if noise:
                reason += " " + "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(noise))
            cells.append(text_cell(f"G{r}", reason))
            body.append(f'<row r="{r}">' + "".join(cells) + "</row>")
        return (f'{DECL}<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>' + "".join(body) +
                '</sheetData><mergeCells count="1"><mergeCell ref="A1:G1"/></mergeCells></worksheet>')

    parts = {
        "[Content_Types].xml": f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '</Types>',
        "_rels/.rels": f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'{DECL}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>' +
        "".join(f'<sheet name="Readings {k + 1}" sheetId="{k + 1}" r:id="rId{k + 10}"/>' for k in range(sheets)) +
        '</sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        "".join(f'<Relationship Id="rId{k + 10}" Type="{REL}/worksheet" Target="worksheets/sheet{k + 1}.xml"/>'
                for k in range(sheets)) +
        f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/></Relationships>',
        "xl/styles.xml": f'{DECL}<styleSheet xmlns="{MAIN}"><cellXfs count="1"><xf numFmtId="0"/></cellXfs></styleSheet>',
    }
    for k in range(sheets):
        parts[f"xl/worksheets/sheet{k + 1}.xml"] = worksheet(k)
    parts["xl/sharedStrings.xml"] = (f'{DECL}<sst xmlns="{MAIN}" count="{len(strings)}" uniqueCount="{len(strings)}">' +
                                     "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text)
    total = sum(len(t.encode()) for t in parts.values())
    print(f"{out}: {sheets} x {rows} rows, {form}, {total} bytes of XML", file=sys.stderr)


if __name__ == "__main__":
    main()
