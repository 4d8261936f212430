#!/usr/bin/env python3
"""Writes the small test problem of tavorin2 and tavorin ("nlp.inp" and
"dravik2.inp") and the reports it must give, computed here independently of
the programs, in exact rational arithmetic from the decimal texts of the
files.

Problem: 24 target entries (12 islands, so the island table ends with the
total alone on a line), 4 coils, currents limited to 1.5. Layout features
the reader must cope with: text after the values of a read, values continued
over several lines, commas, Fortran "d" exponents, a quoted label with a
blank, a label longer than 16 characters.

Files written:
  nlp.inp, dravik2.inp   the problem
  standin.txt            the report at the currents STANDIN (all negative),
                         as a run whose solver returns them prints it
  optimum.txt            the bounded least-squares optimum of the problem,
                         one current a line with 17 significant digits
  report.txt             the report at that optimum

The printed residuals at the optimum stay the same when a current moves by
1e-9 (1 + |x_j|), and the island table when it moves by 1e-5 (1 + |x_j|),
farther than any difference interval of the solver: the script checks both.

The optimum minimises sum (A x + t)**2 over |x_j| <= 1.5 (A the coil
responses, t the target as read); A has full column rank, so it is the one
point that satisfies the optimality conditions. It is found by trying every
assignment of the coils to "at the lower bound", "at the upper bound" and
"free", solving the normal equations of the free coils exactly, and keeping
the assignment whose point lies within the bounds and whose gradient
A'(A x + t) points out of the box at every bound.

Run from this folder:  python3 make_small.py
"""
import itertools
import math
import os
import sys
from fractions import Fraction

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tavorin3"))
from make_small import e15, free_line, labels15, table  # noqa: E402  (the report forms)

N_BMNS, N_COILS = 24, 4
CUR_MAX_TEXT = "1.5"
CUR_MAX = Fraction(CUR_MAX_TEXT)

M = [k // 2 + 1 for k in range(N_BMNS)]                               # 1,1,2,2,...,12,12
XIOTAP_TEXT = ["%.2f" % (0.2 + 0.03 * (k // 2)) for k in range(N_BMNS)]

LABELS = ["m%dn1_cos" % M[k] if k % 2 == 0 else "m%dn1_sin" % M[k] for k in range(N_BMNS)]
LABELS[6] = "m4 n1 cos"                     # quoted in the file: holds a blank
LABELS[18] = "m10n1_cos_resonant_long"      # kept to 16, shown with 15 characters


def fraction(text):
    return Fraction(text.replace("d", "e").replace("D", "e"))


# Coil responses per unit current, as written (exact decimals).
def coil_text(i, k):
    v = ((3 * k + 7 * i + 2) % 13) - 6 + (4 if i == k % N_COILS else 0)
    if v == 0:
        return "0.0"
    return ("%dd-5" if (i + k) % 5 == 0 else "%de-5") % v


COILS_TEXT = [[coil_text(i, k) for k in range(N_BMNS)] for i in range(N_COILS)]
A = [[fraction(c) for c in col] for col in COILS_TEXT]    # A[i][k]: coil i, entry k

# Target: the field of currents beyond the limit on coils 1 and 3, sign
# changed, plus a part that no currents cancel; four significant digits.
X_FAR = [Fraction("2.5"), Fraction("-0.8"), Fraction("-2.75"), Fraction("0.4")]
TARGET_TEXT = []
for k in range(N_BMNS):
    v = -sum(A[i][k] * X_FAR[i] for i in range(N_COILS)) + Fraction((k * 19 % 17) - 8, 10 ** 5)
    TARGET_TEXT.append("%.4e" % float(v))
TARGET_TEXT[5] = TARGET_TEXT[5].replace("e", "D")
TARGET = [fraction(t) for t in TARGET_TEXT]

# The currents that the stand-in for the solver returns: all negative, so
# that "Max Current = " shows the largest magnitude, 1.25.
STANDIN = [Fraction("-0.5"), Fraction("-1.25"), Fraction("-0.25"), Fraction("-1.0")]


def write_inputs():
    with open("nlp.inp", "w") as f:
        f.write("%d %d %s   counts and current limit\n" % (N_BMNS, N_COILS, CUR_MAX_TEXT))
        quoted = ["'%s'" % l if " " in l else l for l in LABELS]
        f.write(" ".join(quoted[:10]) + "\n" + ", ".join(quoted[10:]) + "\n")
        for i in range(N_COILS):
            col = COILS_TEXT[i]
            f.write("coil_%d %s\n%s\n" % (i + 1, " ".join(col[:9]), ",".join(col[9:])))
    with open("dravik2.inp", "w") as f:
        f.write("'small test' " + " ".join(TARGET_TEXT[:7]) + "\n")
        f.write(" ".join(TARGET_TEXT[7:]) + "\n")
        f.write(" ".join(str(v) for v in M[:14]) + "\n" + " ".join(str(v) for v in M[14:]) + "\n")
        f.write(" ".join(XIOTAP_TEXT[:12]) + "\n" + " ".join(XIOTAP_TEXT[12:]) + "  xiotap\n")


def residual(x):
    return [TARGET[k] + sum(A[i][k] * x[i] for i in range(N_COILS)) for k in range(N_BMNS)]


def report(x):
    """The report lines at currents x (exact values, rounded once when
    printed)."""
    r = [float(v) for v in residual(x)]
    n_islands = (N_BMNS + 1) // 2
    size = {}
    for i in range(1, n_islands + 1):
        b1, b2 = r[2 * i - 2], r[2 * i - 1]
        size[i] = 4.0 * math.sqrt(math.sqrt(b1 * b1 + b2 * b2) / M[2 * i - 2]
                                  / float(XIOTAP_TEXT[2 * i - 2]))
    g1 = max(size[1], size[2])
    g2 = max(size[7], size[8], size[3], size[4])
    g3 = max(size[5], size[6])
    g4 = max(size[9], size[10])
    total = ((g1 + g2) + g3) + g4

    lines = [free_line("Max Current = ", float(max(abs(c) for c in x))), free_line("curs")]
    lines += table([e15(float(c)) for c in x])
    lines += labels15(LABELS)
    lines.append(free_line("bmns_resid"))
    lines += table([e15(v) for v in r])
    lines.append(free_line("Island Size, %Total Flux"))
    lines += labels15([LABELS[2 * i - 2] for i in range(1, n_islands + 1)])
    lines += table(["%.2f" % (100.0 * size[i]) for i in range(1, n_islands + 1)]
                   + ["%.2f" % (100.0 * total)])
    return lines


def solve_exactly(matrix, rhs):
    """Gauss-Jordan elimination in rationals."""
    n = len(rhs)
    rows = [list(matrix[i]) + [rhs[i]] for i in range(n)]
    for c in range(n):
        p = next(r for r in range(c, n) if rows[r][c] != 0)
        rows[c], rows[p] = rows[p], rows[c]
        for r in range(n):
            if r != c and rows[r][c] != 0:
                f = rows[r][c] / rows[c][c]
                rows[r] = [a - f * b for a, b in zip(rows[r], rows[c])]
    return [rows[i][n] / rows[i][i] for i in range(n)]


def bounded_least_squares():
    """The exact optimum, and the state of each coil ("L", "U", "F")."""
    found = []
    for states in itertools.product("LUF", repeat=N_COILS):
        x = [-CUR_MAX if s == "L" else CUR_MAX if s == "U" else Fraction(0) for s in states]
        free = [j for j, s in enumerate(states) if s == "F"]
        if free:
            fixed = residual(x)   # free coils at zero
            normal = [[sum(A[a][k] * A[b][k] for k in range(N_BMNS)) for b in free] for a in free]
            rhs = [-sum(A[a][k] * fixed[k] for k in range(N_BMNS)) for a in free]
            for j, v in zip(free, solve_exactly(normal, rhs)):
                x[j] = v
        if any(abs(v) > CUR_MAX for v in x):
            continue
        r = residual(x)
        g = [sum(A[j][k] * r[k] for k in range(N_BMNS)) for j in range(N_COILS)]
        if all(s == "F" or (s == "L" and g[j] >= 0) or (s == "U" and g[j] <= 0)
               for j, s in enumerate(states)):
            found.append((x, "".join(states)))
    assert len(found) == 1, found
    return found[0]


def check_robust(x, relative, what, from_line=" bmns_resid"):
    """The printed lines from `from_line` on (residuals and island sizes, or
    the island table alone) stay the same when any current moves by up to
    `relative` (1 + |x_j|): the report can be compared byte for byte with a
    solve of that accuracy, or with a last evaluation displaced that far."""
    def tail(lines):
        return lines[lines.index(from_line):]
    expected = tail(report(x))
    for j in range(N_COILS):
        for sign in (-1, 1):
            moved = list(x)
            moved[j] += sign * Fraction(relative) * (1 + abs(x[j]))
            assert tail(report(moved)) == expected, "%s: coil %d moved by %g changes the report" % (
                what, j + 1, sign * relative)


if __name__ == "__main__":
    write_inputs()
    check_robust(STANDIN, 1e-12, "stand-in")
    with open("standin.txt", "w") as f:
        f.write("\n".join(report(STANDIN)) + "\n")
    optimum, states = bounded_least_squares()
    assert "L" in states and "U" in states and "F" in states, states
    check_robust(optimum, 1e-9, "optimum")
    # tavorin's last evaluation may lie a difference interval away from the
    # currents it returns (its residuals are those of that evaluation).
    check_robust(optimum, 1e-5, "optimum", " Island Size, %Total Flux")
    with open("optimum.txt", "w") as f:
        f.write("".join("%.16e\n" % float(v) for v in optimum))
    with open("report.txt", "w") as f:
        f.write("\n".join(report(optimum)) + "\n")
