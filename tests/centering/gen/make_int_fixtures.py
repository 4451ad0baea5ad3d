#!/usr/bin/env python3
"""Writes the centred-reflection files of the LOAD INT tests.

Each record is one centred setting in the file's fixed columns:
  1-3 h, 4-6 k, 7-9 l; 10-17 2theta F8.4; 18-25 omega F8.4; 26-33 chi F8.3;
  34-41 phi F8.3; 42-53 intensity F12.3; 54-76 not read; 77-79 lines to skip.

The settings are the eight equivalent settings of a known setting 1 with
known zero errors added, so the import must give back setting 1 as the true
angles and the zero errors as the zeroes.

Run from this folder: python3 make_int_fixtures.py  (writes ../../fixtures/centering/)
"""
import os

ZERO_TTH, ZERO_OM, ZERO_CHI = 0.1, 0.05, 0.2
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "centering")


def equivalent(s1, n):
    t, o, c, p = s1
    return {
        1: (t, o, c, p), 2: (-t, o, c, p), 3: (-t, -o, c + 180, p), 4: (t, -o, c + 180, p),
        5: (t, -o, 180 - c, p + 180), 6: (-t, -o, 180 - c, p + 180), 7: (-t, o, -c, p + 180),
        8: (t, o, -c, p + 180),
    }[n]


def measured(s1, n):
    t, o, c, p = equivalent(s1, n)
    return (t + ZERO_TTH, o + ZERO_OM, c + ZERO_CHI, p)


def record(hkl, ang, intensity, skip=0, note=""):
    line = "%3d%3d%3d%8.4f%8.4f%8.3f%8.3f%12.3f" % (*hkl, *ang, intensity)
    if skip or note:
        line += "%-23s%3d" % (note, skip)
    return line


def write(name, lines):
    with open(os.path.join(OUT, name), "w") as f:
        f.write("\n".join(lines) + "\n")


A = ((1, 2, 3), (20.0, 3.0, 40.0, 100.0))
B = ((2, 0, 0), (15.5, -1.2, -30.0, 45.0))
C = ((0, 1, 4), (25.0, 0.5, 60.0, -120.0))


def centred():
    """Two reflections in eight settings and one in settings 1 to 4, then the
    end record and a record after it that must not be read."""
    lines = []
    # A: setting 1 first, the others in any order; one record written without
    # decimal points (implied decimals), one followed by two lines to skip.
    (hkl, s1) = A
    for n, inten in [(1, 12.5), (6, 12.0), (3, 13.25), (8, 12.75), (2, 11.5), (5, 12.25), (7, 13.0), (4, 12.0)]:
        ang = measured(s1, n)
        if n == 2:   # the same numbers, written without points
            lines.append("%3d%3d%3d%8s%8s%8s%8s%12s" % (*hkl, "%d" % round(ang[0] * 1e4), "%d" % round(ang[1] * 1e4),
                                                        "%d" % round(ang[2] * 1e3), "%d" % round(ang[3] * 1e3),
                                                        "%d" % round(inten * 1e3)))
        elif n == 3:
            lines.append(record(hkl, ang, inten, skip=2, note="  scan follows"))
            lines.append("   12   40  113  411  980  402  110   38   11")
            lines.append("anything at all")
        else:
            lines.append(record(hkl, ang, inten))
    # B: eight settings, with other indices on two of them (indices play no part).
    (hkl, s1) = B
    for n, inten in [(1, 40.0), (2, 41.0), (3, 39.5), (4, 40.5), (5, 40.25), (6, 39.75), (7, 40.0), (8, 41.5)]:
        lines.append(record((-2, 0, 0) if n in (3, 6) else hkl, measured(s1, n), inten))
    # C: settings 1 to 4 only.
    (hkl, s1) = C
    for n, inten in [(1, 5.5), (4, 5.0), (2, 6.0), (3, 5.25)]:
        lines.append(record(hkl, measured(s1, n), inten))
    lines.append(record((0, 0, 0), (0, 0, 0, 0), 0.0))
    lines.append(record((3, 3, 3), (30, 1, 2, 3), 1.0))
    write("centred.int", lines)


def faulty():
    """The eight settings of A with setting 6's omega unreadable, then a record
    with a negative count of lines to skip and one whose intensity is too
    large for the list: the three are reported and left out."""
    (hkl, s1) = A
    lines = []
    for n in range(1, 9):
        line = record(hkl, measured(s1, n), 10.0 + n)
        if n == 6:
            line = line[:17] + "  -2.9x5" + line[25:]
        lines.append(line)
    lines.append(record((1, 1, 0), (12, 1, 2, 3), 1.0, skip=-1, note=" "))
    lines.append(record((1, 1, 1), (14, 1, 2, 3), 9999999.999))
    write("faulty.int", lines)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    centred()
    faulty()
