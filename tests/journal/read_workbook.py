#!/usr/bin/env python3
"""Prints an .xlsx workbook as openpyxl reads it, as JSON on one line: its sheets' names and
each sheet's rows, every cell as [kind, value] with kind one of empty, text, number, datetime,
formula and bool (the datetime in ISO 8601, to the millisecond)."""
import datetime
import json
import sys

import openpyxl


def cell(c):
    v = c.value
    if v is None:
        return ["empty", None]
    if c.data_type == "f":
        return ["formula", str(v)]
    if isinstance(v, bool):
        return ["bool", v]
    if isinstance(v, datetime.datetime):
        return ["datetime", v.isoformat(timespec="milliseconds"), c.number_format]
    if isinstance(v, (int, float)):
        return ["number", v, c.number_format]
    return ["text", v]


book = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({
    "sheets": book.sheetnames,
    "rows": {ws.title: [[cell(c) for c in row] for row in ws.iter_rows()] for ws in book.worksheets},
}, ensure_ascii=False))
