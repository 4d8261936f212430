#!/usr/bin/env python3
"""Writes the small tavorin3 test problem (extension ".small") and the
Initial report it must give, computed here from the problem's formulas.

Problem: 24 target entries (12 islands, so the island table ends with the
total alone on a line), 3 coils, 5 normal-field points. Layout features the
reader must cope with: values continued over several lines, Fortran "d"
exponents, a quoted label with a blank, a label longer than 16 characters,
a target value with a three-digit exponent.

Run from this folder:  python3 make_small.py
"""
import math

EXT = ".small"
N_BMNS, N_COILS, N_BDOTN = 24, 3, 5
W_BMNS, W_BMAX, W_BDOTN, CUR_MAX = 1.0, 2.5, 0.5, 4000.0

M = [k // 2 + 1 for k in range(N_BMNS)]                          # 1,1,2,2,...,12,12
WM = [1.0 if k % 3 else 0.5 for k in range(N_BMNS)]
XIOTAP = [0.15 + 0.01 * (k // 2) for k in range(N_BMNS)]
# Values as written in the file (text) and as read (float).
XIOTAP_TEXT = ["%.2f" % x for x in XIOTAP]
XIOTAP = [float(t) for t in XIOTAP_TEXT]

LABELS = ["m%dn1_cos" % M[k] if k % 2 == 0 else "m%dn1_sin" % M[k] for k in range(N_BMNS)]
LABELS[4] = "m3 n1 cos"                     # quoted in the file: holds a blank
LABELS[22] = "m12n1_cos_resonant_long"      # kept to 16, shown with 15 characters

TARGET_TEXT = ["1.25e-4", "-0.75e-4", "2.0d-4", "1.5e-100", "-3.1e-4", "0.4e-4",
               "0.9e-4", "1.1e-4", "-2.2D-04", "0.3e-4", "1.7e-4", "-1.9e-4",
               "0.6e-4", "0.8e-4", "2.6e-4", "-0.2e-4", "1.0e-4", "1.0e-4",
               "-0.5e-4", "2.4e-4", "3.3e-4", "-4.4e-4", "0.05e-4", "5.5e-4"]
TARGET = [float(t.replace("d", "e").replace("D", "e")) for t in TARGET_TEXT]

COILS = [[1.0e-5 * ((3 * k + 7 * i) % 11 - 5) for k in range(N_BMNS)] for i in range(N_COILS)]
BDOTN_TEXT = ["3.2e-4", "-1.1e-4", "0.7e-4", "-4.05e-4", "2.0e-4"]
BDOTN_FILE = [float(t) for t in BDOTN_TEXT]
BDOTN_COILS = [[2.0e-6 * ((5 * k + 3 * i) % 7 - 3) for k in range(N_BDOTN)] for i in range(N_COILS)]


def write_inputs():
    with open("tavorin3.inp" + EXT, "w") as f:
        f.write("%d %d %d   counts\n" % (N_BMNS, N_COILS, N_BDOTN))
        f.write("1.0, 2.5, 0.5, 4000.   weights and current limit\n")
        f.write(" ".join(str(v) for v in M[:12]) + "\n" + " ".join(str(v) for v in M[12:]) + "\n")
        f.write(" ".join(repr(v) for v in WM) + "\n")
        f.write(" ".join(XIOTAP_TEXT[:16]) + "\n" + " ".join(XIOTAP_TEXT[16:]) + "\n")
        quoted = ["'%s'" % l if " " in l else l for l in LABELS]
        f.write(" ".join(quoted[:12]) + "\n" + " ".join(quoted[12:]) + "\n")
    with open("bmns" + EXT, "w") as f:
        f.write("'small test' " + " ".join(TARGET_TEXT[:8]) + "\n")
        f.write(" ".join(TARGET_TEXT[8:]) + "\n")
        for i in range(N_COILS):
            col = ["%.1e" % v for v in COILS[i]]
            f.write("coil_%d %s\n%s\n" % (i + 1, " ".join(col[:12]), " ".join(col[12:])))
    with open("bdotn" + EXT, "w") as f:
        f.write("normal field at %d points\n" % N_BDOTN)
        f.write(" ".join(BDOTN_TEXT) + "\n")
        for i in range(N_COILS):
            f.write("coil %d\n" % (i + 1))
            f.write(" ".join("%.1e" % v for v in BDOTN_COILS[i]) + "\n")


# Renderings of the report lines.
def free(x):
    """17 significant digits; fixed form for 0.1 <= |x| < 1e16, else d.dddE+XX."""
    if math.isnan(x):
        return "NaN"
    if x == 0.0:
        return ("-" if math.copysign(1.0, x) < 0 else "") + "0." + "0" * 16
    sign = "-" if x < 0 else ""
    mant, exp = ("%.16E" % abs(x)).split("E")
    exp = int(exp)
    digits = mant.replace(".", "")
    if -1 <= exp < 16:
        if exp == -1:
            return sign + "0." + digits
        return sign + digits[:exp + 1] + "." + digits[exp + 1:]
    return sign + mant + "E" + ("-" if exp < 0 else "+") + "%02d" % abs(exp)


def free_line(label, value=None):
    return " " + label if value is None else " " + label + " " + free(value)


def e15(x):
    mant, exp = ("%.6E" % abs(x)).split("E")
    exp = int(exp)
    if abs(exp) < 100:
        text = mant + "E" + ("-" if exp < 0 else "+") + "%02d" % abs(exp)
    else:
        text = mant + ("-" if exp < 0 else "+") + "%d" % abs(exp)
    return ("-" if math.copysign(1.0, x) < 0 else "") + text


def table(fields):
    if not fields:
        return [""]
    return ["".join(f.rjust(15) for f in fields[k:k + 6]).rstrip() for k in range(0, len(fields), 6)]


def labels15(labels):
    return table([l[:16][:15].ljust(15) for l in labels])


def initial_report():
    curs = [0.0] * N_COILS
    bmns_resid = [sum(COILS[i][k] * curs[i] for i in range(N_COILS)) - TARGET[k] for k in range(N_BMNS)]
    bmns_resid2 = 1.0e12 * sum((WM[k] * bmns_resid[k]) ** 2 for k in range(N_BMNS))
    bdotn_target = [-v for v in BDOTN_FILE]
    bdotn_resid = [0.0 - bdotn_target[k] for k in range(N_BDOTN)]
    bdotn_resid2 = 1.0e12 * sum(r * r for r in bdotn_resid)
    bdotn_max = max(abs(r) for r in bdotn_resid)
    obj_f0 = W_BMNS * bmns_resid2 + W_BMAX * bdotn_max + W_BDOTN * bdotn_resid2

    n_islands = (N_BMNS + 1) // 2
    size = {}
    for i in range(1, n_islands + 1):
        b1, b2 = TARGET[2 * i - 2], TARGET[2 * i - 1]
        size[i] = 4.0 * math.sqrt(math.sqrt(b1 * b1 + b2 * b2) / M[2 * i - 2] / XIOTAP[2 * i - 2])
    g1 = max(size[1], size[2])
    g2 = max(size[7], size[8], size[3], size[4])
    g3 = max(size[5], size[6])
    g4 = max(size[9], size[10])
    total = ((g1 + g2) + g3) + g4

    lines = [free_line("***** Initial *****"),
             free_line("Max Current = ", max(abs(c) for c in curs)),
             free_line("Total Islands = ", 100.0 * total),
             free_line("bdotn_max   = ", bdotn_max),
             free_line("bdotn_avg      = ", math.sqrt(bdotn_resid2 * 1.0e-12 / N_BDOTN)),
             "",
             free_line("bmns_resid2 = ", bmns_resid2),
             free_line("bdotn_resid2   = ", bdotn_resid2),
             free_line("obj_f0   = ", obj_f0),
             "",
             free_line("curs")]
    lines += table([e15(c) for c in curs])
    lines += labels15(LABELS)
    lines.append(free_line("bmns_target"))
    lines += table([e15(t) for t in TARGET])
    lines.append(free_line("Island Size, %Total Flux"))
    lines += labels15([LABELS[2 * i - 2] for i in range(1, n_islands + 1)])
    lines += table(["%.2f" % (100.0 * size[i]) for i in range(1, n_islands + 1)] + ["%.2f" % (100.0 * total)])
    return lines


if __name__ == "__main__":
    write_inputs()
    with open("initial" + EXT + ".txt", "w") as f:
        f.write("\n".join(initial_report()) + "\n")
