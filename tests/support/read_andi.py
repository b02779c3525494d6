#!/usr/bin/env python3
"""Reads an ANDI/AIA chromatogram with scipy's netCDF reader (independent of the program's
own code) and prints what it holds as lines of text: the format's magic, the dimensions, the
global attributes, every variable's values (floats exactly, in Python's repr). Exit status 2 when the file cannot be read."""
import sys

from scipy.io import netcdf_file


def text(v):
    if isinstance(v, bytes):
        return v.decode("utf-8", "replace")
    return str(v)


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        magic = f.read(4)
    print("magic", " ".join(str(b) for b in magic))
    try:
        nc = netcdf_file(path, "r", mmap=False)
    except Exception as e:  # noqa: BLE001 - any failure of the reader is the answer
        print("error", str(e).replace("\n", " "))
        return 2
    for k, v in nc.dimensions.items():
        print("dim", k, v)
    for k, v in nc._attributes.items():
        print("global", k + "=" + text(v).replace("\n", " "))
    for name, var in nc.variables.items():
        data = var.data
        if data.dtype.kind == "S":
            rows = [b"".join(row).rstrip(b"\0").decode("utf-8", "replace") for row in data]
            print("text", name, "|".join(rows))
        else:
            print("var", name, data.dtype.str, " ".join(repr(float(x)) for x in data.ravel()))
    nc.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
