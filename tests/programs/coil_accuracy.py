#!/usr/bin/python3
"""Measures how close the coil programs come to the optimum of their
problems, against an optimum computed independently with SciPy (Debian's
python3-scipy; bench/setup_peers.sh installs it). Not part of the tests: the
accuracy figures of the README and of bench/README.md come from it.

    /usr/bin/python3 tests/programs/coil_accuracy.py BIN_DIR [COILS[:HARMONICS[:SEED]] ...]

For each number of coils (default 18 30 60 100; the harmonics three for
every four coils, at least 10, unless given; the generator's seed unless
given) it writes a problem with the
example generator's default weights (w_bmax 1e6: the objective holds the
largest normal-field residual) and its harmonic part, runs tavorin3 on the
first and tavorin2 and tavorin on the second, and prints each program's
objective and its gap above the reference, relative to the reference.

References:
  tavorin3   the epigraph form of its objective,
               minimise  w_bmns 1e12 |wm (A x + a)|^2 + w_bdotn 1e12 |N x + c|^2 + w_bmax t
               subject to  -t <= (N x + c)_k <= t,  -cur_max <= x <= cur_max,
             solved by SciPy's SLSQP on the objective divided by its value
             at zero currents, from zero currents, then made exact on the
             active set SLSQP ends on (its KKT system); the lower of the
             two is taken.
  tavorin2   the bounded least-squares optimum of 1e12 |A x + a|^2
  tavorin    (SciPy's lsq_linear).
tavorin3's objective is its printed obj_f1 (the objective at the returned
currents); the harmonic programs print no objective, so theirs is evaluated
at their printed currents (seven digits; the rounding moves the objective by
far less than the gaps shown, the gradient being zero along the free
currents).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import lsq_linear, minimize

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "bench"))
from coil_problems import read_tavorin2, read_tavorin3_parts  # noqa: E402

GENERATOR = os.path.join(ROOT, "examples", "tavorin3", "make_problem.py")
EXT = ".acc"


def read_weighted(folder):
    """The tavorin3 problem as its parts: the weighted harmonic matrix and
    offset, the normal-field matrix and offset, the weights and cur_max."""
    return read_tavorin3_parts(folder, EXT)


def epigraph_optimum(problem, starts):
    a, a0, n, c, w_bmns, w_bmax, w_bdotn, cur_max = problem
    n_coils = a.shape[1]

    def full(x):
        r, s = a @ x + a0, n @ x + c
        return (w_bmns * 1e12 * (r @ r) + w_bdotn * 1e12 * (s @ s)
                + w_bmax * np.max(np.abs(s)))

    f0 = full(np.zeros(n_coils))
    t0 = np.max(np.abs(c))

    # z = (x / cur_max, t / t0): every variable of order one.
    def unpack(z):
        return z[:-1] * cur_max, z[-1] * t0

    def obj(z):
        x, t = unpack(z)
        r, s = a @ x + a0, n @ x + c
        return (w_bmns * 1e12 * (r @ r) + w_bdotn * 1e12 * (s @ s) + w_bmax * t) / f0

    def grad(z):
        x, t = unpack(z)
        r, s = a @ x + a0, n @ x + c
        gx = 2e12 * (w_bmns * (a.T @ r) + w_bdotn * (n.T @ s)) * cur_max
        return np.concatenate([gx, [w_bmax * t0]]) / f0

    def cons(z):
        x, t = unpack(z)
        s = n @ x + c
        return np.concatenate([t - s, t + s]) / t0

    jac_x = n * cur_max / t0
    ones = np.ones((n.shape[0], 1))
    cons_jac = np.vstack([np.hstack([-jac_x, ones]), np.hstack([jac_x, ones])])
    bounds = [(-1.0, 1.0)] * n_coils + [(0.0, None)]
    best = None
    for x_start in starts:
        x_start = np.clip(x_start, -cur_max, cur_max)
        z = np.concatenate([x_start / cur_max, [np.max(np.abs(n @ x_start + c)) / t0]])
        res = minimize(obj, z, jac=grad, method="SLSQP", bounds=bounds,
                       constraints=[{"type": "ineq", "fun": cons, "jac": lambda _z: cons_jac}],
                       options={"ftol": 1e-16, "maxiter": 5000})
        for x in (np.clip(unpack(res.x)[0], -cur_max, cur_max), polish(problem, res.x[:-1] * cur_max)):
            if x is None:
                continue
            value = full(x)
            if best is None or value < best:
                best = value
    return best, full


def polish(problem, x):
    """The exact optimum on the active set that x shows: currents on a bound
    stay there, the residuals within 1e-9 relative of the largest one share
    its magnitude t; the rest is the equality-constrained quadratic
    programme, solved by its KKT system. None when the result leaves the
    bounds, breaks an epigraph constraint or has a multiplier of the wrong
    sign (the active set was not the optimum's)."""
    a, a0, n, c, w_bmns, w_bmax, w_bdotn, cur_max = problem
    s = n @ x + c
    t = np.max(np.abs(s))
    fixed = np.abs(np.abs(x) - cur_max) <= 1e-9 * cur_max
    free = ~fixed
    x_fixed = np.where(x > 0, cur_max, -cur_max) * fixed
    top = np.where(np.abs(np.abs(s) - t) <= 1e-9 * t)[0]
    sign = np.sign(s[top])
    nf = int(free.sum())
    # Variables (x_free, t): minimise q(x) + w_bmax t with
    # sign_k (N x + c)_k - t = 0 for k in top.
    h = 2e12 * (w_bmns * a.T @ a + w_bdotn * n.T @ n)
    g = 2e12 * (w_bmns * a.T @ a0 + w_bdotn * n.T @ c)
    hff = h[np.ix_(free, free)]
    gf = g[free] + h[np.ix_(free, fixed)] @ x_fixed[fixed]
    m = len(top)
    kkt = np.zeros((nf + 1 + m, nf + 1 + m))
    rhs = np.zeros(nf + 1 + m)
    kkt[:nf, :nf] = hff
    rhs[:nf] = -gf
    rhs[nf] = -w_bmax
    ctop = sign[:, None] * n[np.ix_(top, free)]
    kkt[nf + 1:, :nf] = ctop
    kkt[nf + 1:, nf] = -1.0
    kkt[:nf, nf + 1:] = ctop.T
    kkt[nf, nf + 1:] = -1.0
    rhs[nf + 1:] = -sign * (n[np.ix_(top, fixed)] @ x_fixed[fixed] + c[top])
    sol = np.linalg.lstsq(kkt, rhs, rcond=None)[0]
    xp = x_fixed.copy()
    xp[free] = sol[:nf]
    if np.any(np.abs(xp) > cur_max * (1 + 1e-12)):
        return None
    sp = n @ xp + c
    if np.max(np.abs(sp)) > sol[nf] * (1 + 1e-9) + 1e-300:
        return None
    if m and np.any(sol[nf + 1:] < -1e-9 * w_bmax):
        return None  # the multipliers of sign (N x + c)_k - t <= 0 must not be negative
    return np.clip(xp, -cur_max, cur_max)


def run(program, folder, args):
    out = subprocess.run([program] + args, cwd=folder, capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("%s: status %d\n%s%s" % (program, out.returncode, out.stdout, out.stderr))
    return out.stdout


def table_after(report, title):
    values = []
    lines = report.split("\n")
    k = lines.index(title) + 1
    while k < len(lines) and lines[k].startswith("  "):
        values += [float(v.replace("E", "e")) if "E" in v else float(v[:-4] + "e" + v[-4:])
                   for v in lines[k].split()]
        k += 1
    return np.array(values)


def measure(bin_dir, size):
    coils, harmonics, seed = (size.split(":") + ["", ""])[:3]
    coils = int(coils)
    harmonics = int(harmonics) if harmonics else max(10, (3 * coils + 3) // 4)
    seed_args = ["--seed", seed] if seed else []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, GENERATOR, "--dir", folder, "--ext", EXT,
                        "--coils", str(coils), "--harmonics", str(harmonics),
                        "--harmonic-only"] + seed_args, check=True)
        rows = []
        problem = read_weighted(folder)
        report = run(os.path.join(bin_dir, "tavorin3"), folder, [EXT])
        solution = report[report.index(" ***** Solution *****"):]
        obj_f1 = float(solution.split(" obj_f1   = ")[1].split("\n")[0])
        curs = table_after(solution, " curs")
        reference, _ = epigraph_optimum(problem, [np.zeros(coils)])
        rows.append(("tavorin3", obj_f1, reference))

        a, b, cur_max = read_tavorin2(folder)
        lsq = lsq_linear(a, b, bounds=(-cur_max, cur_max), tol=1e-15, max_iter=10000)
        reference = 1e12 * float((a @ lsq.x - b) @ (a @ lsq.x - b))
        for program in ("tavorin2", "tavorin"):
            report = run(os.path.join(bin_dir, program), folder, [])
            x = np.clip(table_after(report, " curs"), -cur_max, cur_max)
            r = a @ x - b
            rows.append((program, 1e12 * float(r @ r), reference))
        for program, value, reference in rows:
            print("%4d coils %3d harmonics %s %-9s objective %.10e  reference %.10e  gap %+.1e"
                  % (coils, harmonics, ("seed " + seed) if seed else "", program, value, reference,
                     (value - reference) / reference))
        sys.stdout.flush()


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    for size in sys.argv[2:] or ["18", "30", "60", "100"]:
        measure(bin_dir, size)


if __name__ == "__main__":
    main()
