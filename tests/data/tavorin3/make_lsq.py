#!/usr/bin/env python3
"""Writes two small tavorin3 problems whose objective is a bounded
least-squares function of the coil currents (extensions ".lsq" and ".lsq2"),
and their optima, computed here independently of the solver.

With w_bmax = 0 the objective is

    f(c) = w_bmns * 1e12 * sum_k (wm_k (B c + t)_k)^2 + w_bdotn * 1e12 * sum_j (D c + s)_j^2

(B the harmonic responses, t the target as read, D the normal-field
responses, s the normal-field values as read), a convex quadratic, minimised
subject to -cur_max <= c_i <= cur_max. Four coils: every one of the 3^4
choices of "free, on the lower bound, on the upper bound" is tried; the one
whose free currents (the minimiser over the free ones with the others on
their bounds) lie within the bounds and whose bound currents have gradients
of the right sign (the KKT conditions) is the optimum.

The two problems share the responses and targets:
  ".lsq"   cur_max 1.5: three coils end on a limit and only the last one is
           free. The program's obj_f1 comes from the solver's last call of the
           objective, which its central differences make at the last coil
           displaced by twice its interval; with that coil free the
           displacement changes f only to second order, and with one free
           coil the solve ends at the optimum to far better than 1e-6.
  ".lsq2"  cur_max 2.0, the coils in the reverse order: two coils free and two
           on the lower limit; a problem on which a last step has ended a
           current off its limit by a rounding error.

solution<ext>.txt holds, one per line: the optimal currents (repr, so they
read back exactly), then the objective there, then for each coil "free",
"lower" or "upper".

Run from this folder:  python3 make_lsq.py
"""
import itertools

N_BMNS, N_COILS, N_BDOTN = 20, 4, 6
W_BMNS, W_BMAX, W_BDOTN = 1.0, 0.0, 0.25
PROBLEMS = [(".lsq", 1.5, False), (".lsq2", 2.0, True)]  # extension, cur_max, coils reversed

M = [k // 2 + 1 for k in range(N_BMNS)]
WM = [1.0 if k < 8 else 0.5 for k in range(N_BMNS)]
XIOTAP = [0.2 + 0.01 * (k // 2) for k in range(N_BMNS)]
LABELS = ["m%dn1_%s" % (M[k], "cos" if k % 2 == 0 else "sin") for k in range(N_BMNS)]

# Values exactly as written in the files (short decimals read back exactly
# as the same doubles on both sides).
TARGET = [1.0e-4 * (((7 * k + 3) % 13) - 6) / 3.0 for k in range(N_BMNS)]
TARGET = [float("%.3e" % v) for v in TARGET]
COILS = [[float("%.2e" % (1.0e-5 * (((5 * k + 11 * i + 2) % 17) - 8) / 2.0)) for k in range(N_BMNS)]
         for i in reversed(range(N_COILS))]
COILS_ALL = COILS
BDOTN = [float("%.2e" % (1.0e-4 * (((3 * j + 1) % 7) - 3) / 2.0)) for j in range(N_BDOTN)]
BDOTN_COILS = [[float("%.2e" % (2.0e-6 * (((4 * j + 5 * i + 1) % 9) - 4))) for j in range(N_BDOTN)]
               for i in reversed(range(N_COILS))]
BDOTN_COILS_ALL = BDOTN_COILS


def write_inputs(EXT, CUR_MAX):
    with open("tavorin3.inp" + EXT, "w") as f:
        f.write("%d %d %d\n" % (N_BMNS, N_COILS, N_BDOTN))
        f.write("%r %r %r %r\n" % (W_BMNS, W_BMAX, W_BDOTN, CUR_MAX))
        f.write(" ".join(str(v) for v in M) + "\n")
        f.write(" ".join(repr(v) for v in WM) + "\n")
        f.write(" ".join("%.2f" % v for v in XIOTAP) + "\n")
        f.write(" ".join(LABELS) + "\n")
    with open("bmns" + EXT, "w") as f:
        f.write("'bounded least squares' " + " ".join(repr(v) for v in TARGET) + "\n")
        for i in range(N_COILS):
            f.write("coil_%d %s\n" % (i + 1, " ".join(repr(v) for v in COILS[i])))
    with open("bdotn" + EXT, "w") as f:
        f.write("normal field at %d points\n" % N_BDOTN)
        f.write(" ".join(repr(v) for v in BDOTN) + "\n")
        for i in range(N_COILS):
            f.write("coil %d\n" % (i + 1))
            f.write(" ".join(repr(v) for v in BDOTN_COILS[i]) + "\n")


# The objective as the sum of squares of rows: f(c) = sum_r (a_r . c + b_r)^2.
def rows():
    out = []
    for k in range(N_BMNS):
        w = (W_BMNS * 1.0e12) ** 0.5 * WM[k]
        out.append(([w * COILS[i][k] for i in range(N_COILS)], w * TARGET[k]))
    for j in range(N_BDOTN):
        w = (W_BDOTN * 1.0e12) ** 0.5
        out.append(([w * BDOTN_COILS[i][j] for i in range(N_COILS)], w * BDOTN[j]))
    return out


def objective(c):
    total_b = 0.0
    for k in range(N_BMNS):
        r = sum(COILS[i][k] * c[i] for i in range(N_COILS)) + TARGET[k]
        total_b += (WM[k] * r) ** 2
    total_d = 0.0
    for j in range(N_BDOTN):
        s = sum(BDOTN_COILS[i][j] * c[i] for i in range(N_COILS)) + BDOTN[j]
        total_d += s * s
    return W_BMNS * 1.0e12 * total_b + W_BDOTN * 1.0e12 * total_d


def solve(a, b):
    """Gaussian elimination with partial pivoting: a x = b."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(m[r][col]))
        m[col], m[piv] = m[piv], m[col]
        for r in range(col + 1, n):
            f = m[r][col] / m[col][col]
            for c in range(col, n + 1):
                m[r][c] -= f * m[col][c]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (m[r][n] - sum(m[r][c] * x[c] for c in range(r + 1, n))) / m[r][r]
    return x


def optimum(CUR_MAX):
    rs = rows()
    h = [[sum(a[i] * a[j] for a, _ in rs) for j in range(N_COILS)] for i in range(N_COILS)]
    g = [sum(a[i] * bb for a, bb in rs) for i in range(N_COILS)]  # half the gradient at 0
    found = []
    for choice in itertools.product(("free", "lower", "upper"), repeat=N_COILS):
        c = [0.0] * N_COILS
        for i, s in enumerate(choice):
            if s == "lower":
                c[i] = -CUR_MAX
            elif s == "upper":
                c[i] = CUR_MAX
        free = [i for i, s in enumerate(choice) if s == "free"]
        if free:
            a = [[h[i][j] for j in free] for i in free]
            rhs = [-(g[i] + sum(h[i][j] * c[j] for j in range(N_COILS) if j not in free)) for i in free]
            for i, v in zip(free, solve(a, rhs)):
                c[i] = v
        if any(abs(c[i]) > CUR_MAX for i in free):
            continue
        grad = [2.0 * (g[i] + sum(h[i][j] * c[j] for j in range(N_COILS))) for i in range(N_COILS)]
        if all((s != "lower" or grad[i] >= 0.0) and (s != "upper" or grad[i] <= 0.0)
               for i, s in enumerate(choice)):
            found.append((choice, c))
    assert len(found) == 1, found
    return found[0]


if __name__ == "__main__":
    for ext, cur_max, reverse in PROBLEMS:
        COILS = COILS_ALL[::-1] if reverse else COILS_ALL
        BDOTN_COILS = BDOTN_COILS_ALL[::-1] if reverse else BDOTN_COILS_ALL
        write_inputs(ext, cur_max)
        choice, c = optimum(cur_max)
        assert "free" in choice and ("lower" in choice or "upper" in choice), choice
        with open("solution" + ext + ".txt", "w") as f:
            for v in c:
                f.write(repr(v) + "\n")
            f.write(repr(objective(c)) + "\n")
            for s in choice:
                f.write(s + "\n")
        print(ext, choice, c, objective(c))
