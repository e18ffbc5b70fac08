#!/usr/bin/env python3
# Makes the seeds of the refresh's fuzz target (tests/fuzz/refresh_fuzz.cpp) from the test
# fixtures' workbooks (tests/fixtures/xlsx), into tests/fuzz/refresh/seeds/:
#   NAME-N        the workbook's parts as text after a control line that refreshes its N-th
#                 worksheet (the last N: a new one), with 5 rows of 3 columns, the last one
#                 numbers; odd N deflate the parts and give the cells a bold style with a
#                 number format of their own
#   raw-FILE      the fixture file as it is (also the encrypted package, the macro workbook
#                 and the zip that holds no workbook)
# Run it with any Python 3 from any folder: python3 tests/fuzz/refresh/make_seeds.py
import os
import re
import shutil
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", "..", ".."))
fixtures = os.path.join(root, "tests", "fixtures", "xlsx")
seeds = os.path.join(here, "seeds")
os.makedirs(seeds, exist_ok=True)

# The row of the column names in each fixture's data worksheet.
header_rows = {"tabella.xlsx": 1, "grafico_foglio.xlsx": 1, "totali_tabella.xlsx": 1,
               "riga_totale.xlsx": 1, "accanto.xlsx": 1, "sotto.xlsx": 1,
               "calcolata.xlsx": 1, "calcolata_accanto.xlsx": 1, "formati.xlsx": 1,
               "note_dati.xlsx": 1, "note_accanto.xlsx": 1, "note_blocco.xlsx": 1}

for file in sorted(os.listdir(fixtures)):
    path = os.path.join(fixtures, file)
    if not file.endswith((".xlsx", ".xlsm")):
        continue
    shutil.copyfile(path, os.path.join(seeds, "raw-" + file))
    if not zipfile.is_zipfile(path):
        continue
    with zipfile.ZipFile(path) as package:
        parts = [(info.filename, package.read(info)) for info in package.infolist()]
    names = dict(parts)
    sheets = 0
    if "xl/workbook.xml" in names:
        sheets = len(re.findall(rb"<(?:\w+:)?sheet ", names["xl/workbook.xml"]))
    body = b"".join(b"\n--parte " + name.encode() + b"\n" + content for name, content in parts)
    header = header_rows.get(file, 3)
    for choice in range(sheets + 1):
        flags = 1 + 2 + 32 if choice % 2 else 0
        control = "%d,%d,%d,5,3,4,Seme|0.000|" % (choice, header, flags)
        seed = os.path.join(seeds, "%s-%d" % (os.path.splitext(file)[0], choice))
        with open(seed, "wb") as out:
            out.write(control.encode() + body)
