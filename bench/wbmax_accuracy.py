#!/usr/bin/python3
"""How far tavorin3 ends above the optimum of its objective as the weight
w_bmax of the largest normal-field residual grows, against an optimum
certified independently with SciPy (Debian's python3-scipy, which
bench/setup_peers.sh installs; never needed by the build or the tests).

    bench/setup_peers.sh
    /usr/bin/python3 bench/wbmax_accuracy.py BIN_DIR [--wbmax W ...] [--problem P ...]

A problem P is `example` (the shipped examples/tavorin3, ext .demo) or
COILS:HARMONICS:SEED, written by examples/tavorin3/make_problem.py with its
other options at their defaults (300 normal-field points). Defaults: the
example, 30:10:1 and 60:45:2; w_bmax 1e4, 1e5, ..., 1e12. For each problem
and weight the three input files are copied into a scratch folder with only
w_bmax changed on line 2 of the main input, tavorin3 runs there, and one
line is printed: the exit status, the solver's code (0 when it prints none),
its major iterations, the resumptions and the refusals of the check of a
claimed optimum (the lines " ---  Optimum not confirmed" and
" XXX  Optimum not confirmed" of fort.15), the printed obj_f1, the optimum,
the excess of obj_f1 over it relative to it ("excess"; "at most": over the
lower bound below), the solver's final value in fort.15 (seven digits; the
only figure of a run that ends in a failure) relative to the optimum, and at
the optimum the largest normal-field residual max|s| and the share of
w_bmax max|s| in f. A run takes well under a second; the optimum of the 27
cases about a minute.

The optimum. The objective is

    f(x) = q(x) + w_bmax max_k |s_k(x)|,
    q(x) = w_bmns 1e12 |wm (A x + a)|^2 + w_bdotn 1e12 |N x + c|^2,  s = N x + c,

over -cur_max <= x <= cur_max: a convex quadratic plus a maximum of affine
functions, so a convex QP in (x, t) in its epigraph form. Upper bound: the
best f over points found by SciPy's SLSQP on the epigraph form (from zero
currents, from tavorin3's printed currents and from three random starts),
each made exact on the active set SLSQP ends on (polish of
tests/programs/coil_accuracy.py). Lower bound: f is at least its
linearisation q(xb) + g.(y - xb) + w_bmax max |s(y)| (g the gradient of q at
the best point xb), and for any multipliers mu, nu >= 0 of s <= t and
-s <= t with sum mu + sum nu = w_bmax, weak duality gives

    f(y) >= q(xb) - g.xb + (mu - nu).c - cur_max |g + N^T (mu - nu)|_1

for every y in the bounds. The multipliers come from the LP of that
linearisation (SciPy's linprog, HiGHS), cleaned to be non-negative and to
sum to w_bmax, so the bound holds whatever the LP's accuracy; at the
optimum it equals f. The optimum lies in [lower, upper]; the line shows the
width of that interval ("certified to"), relative.

The formula is checked against the program's: f at zero currents must give
the Initial report's obj_f0 (to rounding), and f at the printed currents
(seven digits) is shown beside obj_f1 (the program evaluates obj_f1 at its
full currents, which no output holds).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import linprog, minimize

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "programs"))
from coil_problems import read_tavorin3_parts  # noqa: E402
from coil_accuracy import polish, table_after  # noqa: E402

GENERATOR = os.path.join(ROOT, "examples", "tavorin3", "make_problem.py")
EXAMPLE = os.path.join(ROOT, "examples", "tavorin3")
WEIGHTS = [10.0 ** e for e in range(4, 13)]
PROBLEMS = ["example", "30:10:1", "60:45:2"]


def write_problem(name, folder):
    """Writes the problem called `name` into `folder`; returns its extension."""
    if name == "example":
        for file_name in ("tavorin3.inp.demo", "bmns.demo", "bdotn.demo"):
            shutil.copy(os.path.join(EXAMPLE, file_name), folder)
        return ".demo"
    coils, harmonics, seed = name.split(":")
    subprocess.run([sys.executable, GENERATOR, "--dir", folder, "--ext", ".w",
                    "--coils", coils, "--harmonics", harmonics, "--seed", seed], check=True)
    return ".w"


def set_wbmax(path, w_bmax):
    """Replaces the second value of line 2 (w_bmax), keeping the rest."""
    with open(path) as f:
        lines = f.read().split("\n")
    items = lines[1].replace(",", " ").split()
    items[1] = repr(w_bmax)
    lines[1] = " ".join(items)
    with open(path, "w") as f:
        f.write("\n".join(lines))


class Problem:
    def __init__(self, parts):
        (self.a, self.a0, self.n, self.c, self.w_bmns, self.w_bmax, self.w_bdotn,
         self.cur_max) = parts
        self.parts = parts

    def q(self, x):
        r, s = self.a @ x + self.a0, self.n @ x + self.c
        return self.w_bmns * 1e12 * (r @ r) + self.w_bdotn * 1e12 * (s @ s)

    def grad_q(self, x):
        r, s = self.a @ x + self.a0, self.n @ x + self.c
        return 2e12 * (self.w_bmns * (self.a.T @ r) + self.w_bdotn * (self.n.T @ s))

    def f(self, x):
        return self.q(x) + self.w_bmax * np.max(np.abs(self.n @ x + self.c))


def slsqp_points(p, start):
    """SLSQP on the epigraph form, scaled (x / cur_max, t / t0, f / f0),
    from `start`; returns its point and the point polished on its active
    set (when that is a KKT point)."""
    n_coils = p.a.shape[1]
    f0 = p.f(np.zeros(n_coils))
    t0 = max(np.max(np.abs(p.c)), 1e-300)
    cm = p.cur_max

    def obj(z):
        return (p.q(z[:-1] * cm) + p.w_bmax * z[-1] * t0) / f0

    def grad(z):
        return np.concatenate([p.grad_q(z[:-1] * cm) * cm, [p.w_bmax * t0]]) / f0

    def cons(z):
        s = p.n @ (z[:-1] * cm) + p.c
        return np.concatenate([z[-1] * t0 - s, z[-1] * t0 + s]) / t0

    jx = p.n * cm / t0
    ones = np.ones((p.n.shape[0], 1))
    cons_jac = np.vstack([np.hstack([-jx, ones]), np.hstack([jx, ones])])
    x = np.clip(start, -cm, cm)
    z = np.concatenate([x / cm, [np.max(np.abs(p.n @ x + p.c)) / t0]])
    res = minimize(obj, z, jac=grad, method="SLSQP", bounds=[(-1.0, 1.0)] * n_coils + [(0.0, None)],
                   constraints=[{"type": "ineq", "fun": cons, "jac": lambda _z: cons_jac}],
                   options={"ftol": 1e-16, "maxiter": 5000})
    x = np.clip(res.x[:-1] * cm, -cm, cm)
    points = [x]
    polished = polish(p.parts, x)
    if polished is not None:
        points.append(polished)
    return points


def lower_bound(p, xb):
    """The weak-duality bound of the linearisation of f at xb (see the
    header); also the LP's minimiser, a point to try."""
    g = p.grad_q(xb)
    m, n_coils = p.n.shape
    # Scaled as SLSQP is: y = cur_max u, t = t0 tau, rows / t0, cost / f0;
    # the multipliers are rescaled below, so the scale does not enter the bound.
    t0 = max(np.max(np.abs(p.c)), 1e-300)
    f0 = p.f(np.zeros(n_coils))
    ones = np.ones((m, 1))
    jx = p.n * p.cur_max / t0
    a_ub = np.vstack([np.hstack([jx, -ones]), np.hstack([-jx, -ones])])
    b_ub = np.concatenate([-p.c, p.c]) / t0
    cost = np.concatenate([g * p.cur_max, [p.w_bmax * t0]]) / f0
    bounds = [(-1.0, 1.0)] * n_coils + [(None, None)]
    res = linprog(cost, A_ub=a_ub, b_ub=b_ub, bounds=bounds, method="highs")
    if res.status != 0:
        return None, None
    mu = np.maximum(-res.ineqlin.marginals[:m], 0.0)
    nu = np.maximum(-res.ineqlin.marginals[m:], 0.0)
    total = mu.sum() + nu.sum()
    if total > 0:
        mu, nu = mu * (p.w_bmax / total), nu * (p.w_bmax / total)
    else:  # w_bmax 0 or no active row: mu = nu = 0 is a valid choice only when w_bmax is 0
        mu, nu = np.full(m, p.w_bmax / (2 * m)), np.full(m, p.w_bmax / (2 * m))
    lam = mu - nu
    bound = (p.q(xb) - g @ xb + lam @ p.c
             - p.cur_max * np.sum(np.abs(g + p.n.T @ lam)))
    return bound, res.x[:-1] * p.cur_max


def certified_optimum(p, starts):
    """The best point found, its f (upper bound) and the lower bound."""
    rng = np.random.default_rng(1)
    n_coils = p.a.shape[1]
    starts = list(starts) + [rng.uniform(-p.cur_max, p.cur_max, n_coils) for _ in range(3)]
    best_x, best = None, None
    for start in starts:
        for x in slsqp_points(p, start):
            value = p.f(x)
            if best is None or value < best:
                best_x, best = x, value
    low, lp_x = lower_bound(p, best_x)
    if low is None:
        raise RuntimeError("the LP of the lower bound failed")
    # The LP's minimiser can start SLSQP on a better active set.
    for x in slsqp_points(p, lp_x):
        value = p.f(x)
        if value < best:
            best_x, best = x, value
            again = lower_bound(p, best_x)[0]
            if again is not None:
                low = max(low, again)
    return best_x, best, low


def free_value(report, label):
    m = re.search(r"^ " + re.escape(label) + r"\s*=\s*(\S+)", report, re.M)
    return float(m.group(1)) if m else None


def measure(name, w_bmax, bin_dir):
    with tempfile.TemporaryDirectory() as folder:
        ext = write_problem(name, folder)
        set_wbmax(os.path.join(folder, "tavorin3.inp" + ext), w_bmax)
        run = subprocess.run([os.path.join(bin_dir, "tavorin3"), ext], cwd=folder,
                             capture_output=True, text=True)
        out = run.stdout
        codes = re.findall(r"Procedure zol_nlp_sol\s+Level = \d+\s+Code = (\d+)", out)
        code = int(codes[-1]) if codes else 0
        log = ""
        if os.path.exists(os.path.join(folder, "fort.15")):
            with open(os.path.join(folder, "fort.15")) as f:
                log = f.read()
        resumed = log.count(" ---  Optimum not confirmed")
        refused = log.count(" XXX  Optimum not confirmed")
        majors = re.findall(r"Exit from zol_nlp_sol after\s+(\d+) major", log)
        finals = re.findall(r"Final objective value =\s*(\S+)", log)
        p = Problem(read_tavorin3_parts(folder, ext))
    n_coils = p.a.shape[1]
    initial = out[:out.index(" ***** Solution *****")] if " ***** Solution *****" in out else out
    obj_f0 = free_value(initial, "obj_f0")
    check0 = abs(p.f(np.zeros(n_coils)) - obj_f0) / obj_f0
    obj_f1, printed, starts = None, None, [np.zeros(n_coils)]
    if " ***** Solution *****" in out:
        solution = out[out.index(" ***** Solution *****"):]
        obj_f1 = free_value(solution, "obj_f1")
        curs = table_after(solution, " curs")
        printed = p.f(np.clip(curs, -p.cur_max, p.cur_max))
        starts.append(curs)
    best_x, best, low = certified_optimum(p, starts)
    s_max = np.max(np.abs(p.n @ best_x + p.c))
    return dict(problem=name, w_bmax=w_bmax, status=run.returncode, code=code,
                majors=int(majors[-1]) if majors else None, resumed=resumed, refused=refused,
                obj_f1=obj_f1, printed=printed, optimum=best, lower=low, check0=check0,
                final=float(finals[-1]) if finals else None, s_max=s_max,
                share=p.w_bmax * s_max / best)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--wbmax", type=float, nargs="+", default=WEIGHTS)
    parser.add_argument("--problem", nargs="+", default=PROBLEMS)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    print("%-8s %7s %6s %4s %5s %7s %7s %22s %22s %9s %9s %12s %10s %9s %9s %9s %9s"
          % ("problem", "w_bmax", "status", "code", "major", "resumed", "refused", "obj_f1",
             "optimum", "excess", "at most", "certified to", "final", "max|s|", "share",
             "f(printed)", "f(0)"))
    for name in args.problem:
        for w_bmax in args.wbmax:
            r = measure(name, w_bmax, bin_dir)
            opt, low = r["optimum"], r["lower"]
            if r["obj_f1"] is None:
                excess = at_most = printed = "-"
            else:
                excess = "%.2e" % ((r["obj_f1"] - opt) / opt)
                at_most = "%.2e" % ((r["obj_f1"] - low) / low)
                printed = "%+.1e" % ((r["printed"] - r["obj_f1"]) / r["obj_f1"])
            final = "-" if r["final"] is None else "%+.1e" % ((r["final"] - opt) / opt)
            print("%-8s %7.3g %6d %4d %5s %7d %7d %22s %22.15e %9s %9s %12.1e %10s %9.3e %9.2g %9s %9.1e"
                  % (r["problem"], w_bmax, r["status"], r["code"],
                     "-" if r["majors"] is None else r["majors"], r["resumed"], r["refused"],
                     "-" if r["obj_f1"] is None else "%.15e" % r["obj_f1"], opt, excess, at_most,
                     (opt - low) / opt, final, r["s_max"], r["share"], printed, r["check0"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
