#!/usr/bin/python3
"""How far tavorin3 ends above the optimum of its objective as the weight
w_bmax of the largest normal-field residual grows, against an optimum
certified independently with SciPy (Debian's python3-scipy, which
bench/setup_peers.sh installs; never needed by the build or the tests).

    bench/setup_peers.sh
    /usr/bin/python3 bench/wbmax_accuracy.py BIN_DIR [--wbmax W ...] [--problem P ...]
        [--summary] [--jobs J]

A problem P is `example` (the shipped examples/tavorin3, ext .demo) or
COILS:HARMONICS:SEED[:CUR_MAX[:THETAxPHI]], written by
examples/tavorin3/make_problem.py with those options (--coils, --harmonics,
--seed, --cur-max, --points-theta, --points-phi) and the others at their
defaults; CUR_MAX defaults to 0.05, the grid of normal-field points to
15x20 (300 points). The default problems are the example and twelve
generated ones of 18 to 120 coils, 10 to 45 harmonics, cur_max 0.02 to 0.2
and 80 to 750 points (PROBLEMS below); the default weights 1e4, 1e5, ...,
1e12 and 2e6, 3e6, 5e6, 7e6, 2e7, 5e7 between. For each problem and weight
the three input files are copied into a scratch folder with only w_bmax
changed on line 2 of the main input, tavorin3 runs there, and one line is
printed: the exit status, the solver's code (0 when it prints none), its
major iterations, the resumptions and the refusals of the check of a
claimed optimum (the lines " ---  Optimum not confirmed" and
" XXX  Optimum not confirmed" of fort.15), the printed obj_f1, the optimum,
the excess of obj_f1 over it relative to it ("excess"; "at most": over the
lower bound below), relative to the optimum the solver's final value in
fort.15 ("final", seven digits) and the objective at the currents of the
solution table in fort.15 ("f(fort.15)", six digits) -- the only figures
of a run that ends in a failure --, and at the optimum the largest
normal-field residual max|s| and the share of w_bmax max|s| in f. A run
takes well under a second, the optimum of a case up to about ten seconds
(120 coils); --jobs runs that many cases at a time (the lines keep their
order). The default problems and weights with --summary --jobs 3 take
about four minutes.

--summary adds three Markdown tables after the lines. The first two have
a row per weight and a row per band of the share (SHARE_BANDS), each with
the number of runs (the first also with the range of the share), and for every code that ended a run (0, 101, 204, ...)
how many ended so and the worst excess among them: for a code with a
report (0, 101, 102), of obj_f1 over the optimum; for a failure, which
prints none, of the final value in fort.15 rounded up by half a unit in
its last digit, so an upper bound. Their last column is the widest
certified interval of the row's optima, relative: an excess below it is
not resolved. The third has a row per problem: the first weight whose run
did not end 0, the weight before it, and the weights above it whose runs
ended 0 again.

The optimum. The objective is

    f(x) = q(x) + w_bmax max_k |s_k(x)|,
    q(x) = w_bmns 1e12 |wm (A x + a)|^2 + w_bdotn 1e12 |N x + c|^2,  s = N x + c,

over -cur_max <= x <= cur_max: a convex quadratic plus a maximum of affine
functions, so a convex QP in (x, t) in its epigraph form. Upper bound: the
best f over tavorin3's own points (its printed currents and the currents
of the solution table in fort.15), each made exact on the active set it
shows (polish of tests/programs/coil_accuracy.py), and over the points
SciPy's SLSQP finds on the epigraph form, each also made exact on its
active set; SLSQP runs from tavorin3's printed currents (or else the
table's), from zero currents, from the minimiser of the LP below and from
three random starts, in this order, only until the two bounds are within
CERTIFIED (1e-7) relative. Lower bound: f is at least its
linearisation q(xb) + g.(y - xb) + w_bmax max |s(y)| (g the gradient of q at
xb, each new best point in turn; the largest bound is kept), and for any multipliers mu, nu >= 0 of s <= t and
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
import concurrent.futures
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
# The optimum counts as certified once its bounds are this close, relative.
CERTIFIED = 1e-7
WEIGHTS = sorted([10.0 ** e for e in range(4, 13)] + [2e6, 3e6, 5e6, 7e6, 2e7, 5e7])
# Sizes, bounds and grids of generated problems, each with its own seed.
PROBLEMS = ["example", "18:10:1", "30:10:1", "60:45:2", "30:12:1:0.08", "18:10:3:0.08:10x12",
            "24:15:8:0.2:8x10", "45:20:4:0.03:20x25", "60:10:5:0.1", "75:35:10:0.02",
            "90:30:6:0.08:12x30", "40:25:9:0.08:25x30", "120:45:7"]
# Upper edges of the bands of the summary, in per cent of the optimum.
SHARE_BANDS = [0.5, 1.0, 2.0, 5.0, 10.0, 50.0, 90.0, 100.0]


def write_problem(name, folder):
    """Writes the problem called `name` into `folder`; returns its extension."""
    if name == "example":
        for file_name in ("tavorin3.inp.demo", "bmns.demo", "bdotn.demo"):
            shutil.copy(os.path.join(EXAMPLE, file_name), folder)
        return ".demo"
    fields = name.split(":")
    if not 3 <= len(fields) <= 5:
        raise ValueError("problem %r: expected COILS:HARMONICS:SEED[:CUR_MAX[:THETAxPHI]]" % name)
    options = ["--coils", fields[0], "--harmonics", fields[1], "--seed", fields[2]]
    if len(fields) > 3:
        options += ["--cur-max", fields[3]]
    if len(fields) > 4:
        theta, phi = fields[4].split("x")
        options += ["--points-theta", theta, "--points-phi", phi]
    subprocess.run([sys.executable, GENERATOR, "--dir", folder, "--ext", ".w"] + options,
                   check=True)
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


def certified_optimum(p, near, starts):
    """The best point found, its f (upper bound) and the lower bound. The
    points `near` (tavorin3's own) are polished first, which is cheap and
    usually certifies the optimum at once; SLSQP runs from `starts`, from
    the LP's minimiser and from three random points only while the bounds
    are further apart than CERTIFIED relative."""
    n_coils = p.a.shape[1]
    best_x, best, low = None, None, None

    def certified():
        return low is not None and best - low <= CERTIFIED * abs(best)

    def try_points(points):
        nonlocal best_x, best, low
        for x in points:
            if x is None:
                continue
            value = p.f(x)
            if best is None or value < best:
                best_x, best = x, value
                again, lp_x = lower_bound(p, best_x)
                if again is not None:
                    low = again if low is None else max(low, again)
                    tries.append(lp_x)

    tries = []
    try_points(polish(p.parts, np.clip(x, -p.cur_max, p.cur_max)) for x in near)
    rng = np.random.default_rng(1)
    extra = list(starts) + [None] + [rng.uniform(-p.cur_max, p.cur_max, n_coils)
                                     for _ in range(3)]
    for start in extra:
        if certified():
            break
        if start is None:  # the LP's minimiser can start SLSQP on a better active set
            if not tries:
                continue
            start = tries[-1]
        try_points(slsqp_points(p, start))
    if low is None:
        raise RuntimeError("the LP of the lower bound failed")
    return best_x, best, low


def log_currents(log):
    """The currents of the solution table in fort.15 (six digits; the value
    fills columns 14 to 27 of a line " V   1  ..."), or None."""
    values = [line[13:27].strip() for line in log.split("\n") if re.match(r" V[ \d]{4}  ", line)]
    if not values:
        return None
    return np.array([0.0 if v == "." else float(v) for v in values])


def half_unit(text):
    """Half a unit in the last digit of a number as printed."""
    mantissa, _, exponent = text.upper().partition("E")
    decimals = len(mantissa.partition(".")[2])
    return 0.5 * 10.0 ** (int(exponent or 0) - decimals)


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
    obj_f1, printed, near = None, None, []
    if " ***** Solution *****" in out:
        solution = out[out.index(" ***** Solution *****"):]
        obj_f1 = free_value(solution, "obj_f1")
        curs = table_after(solution, " curs")
        printed = p.f(np.clip(curs, -p.cur_max, p.cur_max))
        near.append(curs)
    last, logged = log_currents(log), None
    if last is not None and len(last) >= n_coils:
        near.append(last[-n_coils:])
        logged = p.f(np.clip(last[-n_coils:], -p.cur_max, p.cur_max))
    best_x, best, low = certified_optimum(p, near, near[:1] + [np.zeros(n_coils)])
    s_max = np.max(np.abs(p.n @ best_x + p.c))
    return dict(problem=name, w_bmax=w_bmax, status=run.returncode, code=code,
                majors=int(majors[-1]) if majors else None, resumed=resumed, refused=refused,
                obj_f1=obj_f1, printed=printed, optimum=best, lower=low, check0=check0,
                final=float(finals[-1]) if finals else None,
                final_half_unit=half_unit(finals[-1]) if finals else None, logged=logged,
                s_max=s_max,
                share=p.w_bmax * s_max / best)


def outcome_excess(r):
    """The excess of a run's outcome over the optimum, relative: of obj_f1
    when the run printed its report; else at most that of the final value
    in fort.15, rounded up by half a unit in its last digit (None when there
    is neither)."""
    if r["obj_f1"] is not None:
        return (r["obj_f1"] - r["optimum"]) / r["optimum"]
    if r["final"] is not None:
        return (r["final"] + r["final_half_unit"] - r["optimum"]) / r["optimum"]
    return None


def share_band(share):
    """The label of the band of SHARE_BANDS that holds `share` (a fraction)."""
    low = 0.0
    for high in SHARE_BANDS:
        if 100.0 * share <= high or high == SHARE_BANDS[-1]:
            return "%g to %g" % (low, high)
        low = high


def short(x):
    """x in two digits, its exponent without a plus sign or leading zeros
    (1.9e-5)."""
    return re.sub(r"e([+-])0*(\d)", lambda m: "e" + m.group(1).replace("+", "") + m.group(2),
                  "%.1e" % x)


def weight(w):
    """A weight in three digits, its exponent without a plus sign or leading
    zeros (2.3e7)."""
    return re.sub(r"e\+?0*(\d)", r"e\1", "%.3g" % w)


def print_summary(title, rows, share_range):
    """A Markdown table, one row per (label, results): the number of runs,
    the range of the share (when `share_range`), for every code that ended
    a run how many ended so with the worst excess among them, and the widest
    certified interval of the optima."""
    codes = sorted({r["code"] for _, results in rows for r in results})
    head = [title] + (["share at the optimum, %"] if share_range else []) + ["runs"]
    head += ["ended %d: runs, worst excess" % c for c in codes] + ["optimum certified to"]
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for label, results in rows:
        cells = [label]
        if share_range:
            shares = [100.0 * r["share"] for r in results]
            cells.append("%.3g to %.3g" % (min(shares), max(shares)))
        cells.append(str(len(results)))
        for c in codes:
            ended = [r for r in results if r["code"] == c]
            excesses = [e for e in (outcome_excess(r) for r in ended) if e is not None]
            cells.append("%d, %s" % (len(ended), short(max(excesses))) if excesses
                         else str(len(ended)))
        cells.append(short(max((r["optimum"] - r["lower"]) / r["optimum"] for r in results)))
        print("| " + " | ".join(cells) + " |")


def print_onsets(problems, results):
    """A Markdown table, one row per problem, in order of weight: the last
    weight before the first run that did not end 0, that run, and the
    weights above it whose runs ended 0 again."""
    print()
    print("| problem | last weight before it, share % | first run not ending 0: w_bmax, code, "
          "share % | ended 0 again at |")
    print("|---|---|---|---|")
    for name in problems:
        runs = sorted((r for r in results if r["problem"] == name), key=lambda r: r["w_bmax"])
        first = next((k for k, r in enumerate(runs) if r["code"] != 0), None)
        if first is None:
            print("| %s | all ended 0 | - | - |" % name)
            continue
        last = "-" if first == 0 else "%s, %.3g" % (weight(runs[first - 1]["w_bmax"]),
                                                    100 * runs[first - 1]["share"])
        again = ", ".join(weight(r["w_bmax"]) for r in runs[first:] if r["code"] == 0) or "-"
        print("| %s | %s | %s, %d, %.3g | %s |" % (name, last, weight(runs[first]["w_bmax"]),
                                                  runs[first]["code"],
                                                  100 * runs[first]["share"], again))


def measure_case(case):
    name, w_bmax, bin_dir = case
    return measure(name, w_bmax, bin_dir)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--wbmax", type=float, nargs="+", default=WEIGHTS)
    parser.add_argument("--problem", nargs="+", default=PROBLEMS)
    parser.add_argument("--summary", action="store_true",
                        help="after the lines, the outcomes by weight, by band of the share and "
                             "by problem")
    parser.add_argument("--jobs", type=int, default=1, help="cases measured at a time (1)")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    cases = [(name, w_bmax, bin_dir) for name in args.problem for w_bmax in args.wbmax]
    print("%-18s %7s %6s %4s %5s %7s %7s %22s %22s %9s %9s %12s %10s %10s %9s %9s %9s %9s"
          % ("problem", "w_bmax", "status", "code", "major", "resumed", "refused", "obj_f1",
             "optimum", "excess", "at most", "certified to", "final", "f(fort.15)", "max|s|",
             "share", "f(printed)", "f(0)"))
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for r in pool.map(measure_case, cases):
            results.append(r)
            opt, low = r["optimum"], r["lower"]
            if r["obj_f1"] is None:
                excess = at_most = printed = "-"
            else:
                excess = "%.2e" % ((r["obj_f1"] - opt) / opt)
                at_most = "%.2e" % ((r["obj_f1"] - low) / low)
                printed = "%+.1e" % ((r["printed"] - r["obj_f1"]) / r["obj_f1"])
            final = "-" if r["final"] is None else "%+.1e" % ((r["final"] - opt) / opt)
            logged = "-" if r["logged"] is None else "%+.1e" % ((r["logged"] - opt) / opt)
            print("%-18s %7.3g %6d %4d %5s %7d %7d %22s %22.15e %9s %9s %12.1e %10s %10s %9.3e %9.2g %9s %9.1e"
                  % (r["problem"], r["w_bmax"], r["status"], r["code"],
                     "-" if r["majors"] is None else r["majors"], r["resumed"], r["refused"],
                     "-" if r["obj_f1"] is None else "%.15e" % r["obj_f1"], opt, excess, at_most,
                     (opt - low) / opt, final, logged, r["s_max"], r["share"], printed,
                     r["check0"]))
            sys.stdout.flush()
    if args.summary:
        print_summary("w_bmax", [(weight(w), [r for r in results if r["w_bmax"] == w])
                                 for w in args.wbmax], True)
        bands = [(share_band(high / 100.0), []) for high in SHARE_BANDS]
        for r in results:
            next(rs for label, rs in bands if label == share_band(r["share"])).append(r)
        print_summary("share at the optimum, %", [b for b in bands if b[1]], False)
        print_onsets(args.problem, results)

if __name__ == "__main__":
    main()
