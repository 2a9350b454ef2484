#!/usr/bin/env python3
"""make-xlsx-seeds.py FOLDER: writes small valid workbooks that seed the
workbook-reader fuzz target (shared and inline strings, styles, formulas,
merged ranges, hidden rows and sheets, a chart sheet, document type
declarations, a long number-format code)."""
import os
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"/>'
                   for i, t, target in items)
    return f'{DECL}<Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def workbook(sheets, extra=""):
    body = "".join(f'<sheet name="{n}" sheetId="{k + 1}"{s} r:id="rId{k + 1}"/>'
                   for k, (n, s) in enumerate(sheets))
    return f'{DECL}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{body}</sheets>{extra}</workbook>'


def worksheet(rows, after=""):
    return f'{DECL}<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{rows}</sheetData>{after}</worksheet>'


CONTENT_TYPES = (
    f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '</Types>')

STYLES = (f'{DECL}<styleSheet xmlns="{MAIN}"><numFmts count="1">'
          '<numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
          '<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/>'
          '<xf numFmtId="49"/></cellXfs></styleSheet>')


def sst(items):
    body = "".join(f"<si><t>{s}</t></si>" for s in items)
    return f'{DECL}<sst xmlns="{MAIN}" count="{len(items)}">{body}</sst>'


def book(sheets, parts, sheet_types=None, extra="", styles=STYLES):
    """sheets: list of (name, state attr); parts: worksheet xml per sheet."""
    files = {
        "[Content_Types].xml": CONTENT_TYPES,
        "_rels/.rels": rels([("rId1", "officeDocument", "xl/workbook.xml")]).replace(
            f"{REL}/officeDocument", f"{REL}/officeDocument"),
        "xl/workbook.xml": workbook(sheets, extra),
        "xl/styles.xml": styles,
        "xl/sharedStrings.xml": sst(["Meter readings", "Account", "Meter_x0020_No", "Reading"]),
    }
    wb_rels = []
    for k, xml in enumerate(parts):
        kind = (sheet_types or {}).get(k, "worksheet")
        target = f"worksheets/sheet{k + 1}.xml" if kind == "worksheet" else f"chartsheets/sheet{k + 1}.xml"
        wb_rels.append((f"rId{k + 1}", kind, target))
        if xml is not None:
            files["xl/" + target] = xml
    n = len(parts)
    wb_rels.append((f"rId{n + 1}", "sharedStrings", "sharedStrings.xml"))
    wb_rels.append((f"rId{n + 2}", "styles", "styles.xml"))
    files["xl/_rels/workbook.xml.rels"] = rels(wb_rels)
    return files


def write_parts(folder, name, files):
    """The parts alone are seeds too: the target also reads its input as one part."""
    for part, text in files.items():
        if part.endswith(".xml") or part.endswith(".rels"):
            base = part.replace("/", "_").replace("[", "").replace("]", "")
            with open(os.path.join(folder, f"{name}.{base}"), "w", encoding="utf-8") as f:
                f.write(text)


def write(folder, name, files):
    write_parts(folder, name, files)
    with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as z:
        for part, text in files.items():
            info = zipfile.ZipInfo(part, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    readings = ('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
                '<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="s"><v>2</v></c>'
                '<c r="C2" t="s"><v>3</v></c></row>'
                '<row r="3"><c r="A3" t="inlineStr"><is><t>100-2</t></is></c><c r="B3"><v>7</v></c>'
                '<c r="C3" s="1"><v>45000</v></c></row>'
                '<row r="4" hidden="1"><c r="A4"><f>B3*2</f><v>14</v></c><c r="B4" t="b"><v>1</v></c>'
                '<c r="C4" t="e"><v>#N/A</v></c><c r="D4" t="str"><v>x</v></c></row>')
    write(folder, "readings.xlsx", book([("Readings", "")], [worksheet(
        readings, '<mergeCells count="1"><mergeCell ref="A1:C1"/></mergeCells>')]))
    write(folder, "inline.xlsx", book([("Inline", "")], [worksheet(
        '<row><c t="inlineStr"><is><r><t>Rich</t></r><r><t> run</t></r></is></c>'
        '<c t="d"><v>2024-01-31</v></c></row><row><c><v> 12 </v></c></row>')]))
    write(folder, "hidden.xlsx", book([("Shown", ""), ("Gone", ' state="hidden"'),
                                       ("Chart", ' state="veryHidden"')],
                                      [worksheet('<row r="1"><c r="A1"><v>1</v></c></row>'),
                                       worksheet('<row r="2"><c r="B2"><v>2</v></c></row>'),
                                       None], sheet_types={2: "chartsheet"}))
    write(folder, "doctype.xlsx", book([("D", "")], [
        '<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "x">]>'
        f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1" t="s"><v>2</v></c></row>'
        '</sheetData></worksheet>\n<!-- end -->']))
    write(folder, "defined.xlsx", book([("N", "")], [worksheet('<row r="1"><c r="A1"><v>1</v></c></row>')],
                                       extra='<definedNames><definedName name="x">N!$A$1</definedName>'
                                             '</definedNames>'))
    # Declarations: a second one in the prolog, one after the root.
    write(folder, "doctypes.xlsx", book([("D", "")], [
        '<?xml version="1.0"?><!DOCTYPE worksheet><!DOCTYPE worksheet [<!ENTITY e "xxxxxxxx">]>'
        f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&e;&e;</t>'
        '</is></c></row></sheetData></worksheet>']))
    write(folder, "late-doctype.xlsx", book([("L", "")], [
        worksheet('<row r="1"><c r="A1"><v>1</v></c></row>') + '<!DOCTYPE worksheet SYSTEM "x.dtd">']))
    # A long custom code quoted in every styled cell's warning, under merges
    # that cover the formula and "str" cells.
    long_code = "0.00" + "\"x\"" * 120
    styles = (f'{DECL}<styleSheet xmlns="{MAIN}"><numFmts count="1">'
              f'<numFmt numFmtId="170" formatCode="{long_code.replace(chr(34), "&quot;")}"/></numFmts>'
              '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="170"/></cellXfs></styleSheet>')
    rows = "".join(f'<row r="{r}"><c r="A{r}" s="1"><v>{r}</v></c><c r="B{r}" t="str"><v>s</v></c>'
                   f'<c r="C{r}"><f>A{r}</f></c></row>' for r in range(1, 41))
    merges = "".join(f'<mergeCell ref="{c}{r}:{d}{r + 9}"/>' for r in range(1, 40, 3)
                     for c, d in (("A", "B"), ("B", "C"), ("C", "D"), ("D", "E")))
    write(folder, "long-code-merges.xlsx", book([("M", "")], [worksheet(
        rows, f'<mergeCells count="52">{merges}</mergeCells>')], styles=styles))


if __name__ == "__main__":
    main()
