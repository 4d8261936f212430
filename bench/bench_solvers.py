#!/usr/bin/python3
"""Benchmark of the suite's nonlinear-programming solver against two peer
SLSQP solvers, on the same problems, from the same start, in the same run.

Solvers:
  zol_nlp_sol       ours, in-process through a driver: on the HS problems
                    bench/zol_hs_driver (analytic derivatives; "zol_nlp_sol
                    fd": every derivative by differences), on the coil
                    problems bench/zol_coil_driver (analytic gradient, the
                    solver's default controls; "zol_nlp_sol f/f0": the
                    objective divided by its value at the start, as the
                    peers' "f/f0" rows)
  scipy SLSQP       scipy.optimize.minimize(method="SLSQP"), analytic gradients
  NLopt SLSQP       nlopt.LD_SLSQP, analytic gradients
  scipy SLSQP f/f0, NLopt SLSQP f/f0
                    the peers on the coil problems with the objective divided
                    by its value at the start (a change of scale only)
  tavorin3, tavorin2, tavorin
                    ours on the coil problems, as the programs run them
                    (tavorin2 with the analytic gradient, the other two by
                    differences), timed as whole runs of the program; their
                    iterations and evaluations come from the same solve
                    repeated in-process by bench/zol_coil_driver (its
                    "solve" time)
  lsq_linear        scipy.optimize.lsq_linear: the bounded least-squares
                    optimum of a coil problem, by an independent method

Problems:
  HSnnn             the validation set of tests/validation (published
                    Hock-Schittkowski problems), read through the C interface
                    bench/libzol_hs.so, so every solver sees the same
                    functions, derivatives, bounds and constraints
  coilN-points, coilN-nopoints
                    coil problems of N coils written by
                    examples/tavorin3/make_problem.py (w_bmax = 0: bounded
                    least squares), with and without normal-field points
  coilN-harmonic    the harmonic part of coilN-nopoints, as tavorin2 and
                    tavorin read it

Outcome flags: "success" (the solver claims an optimum), "warning" (ours:
codes 101, 102), "limit" (an iteration or evaluation limit), "fail",
"skipped". A solver reached the optimum when its point is feasible within
1e-6 and its objective is within 1e-6 relative (1e-8 absolute near 0) of the
published f* (HS), or within 1e-5 relative of the lsq_linear optimum (coils).
A false success is a success flag on a point that did not reach it.

Run with Debian's Python and its SciPy and NLopt (bench/setup_peers.sh):
    /usr/bin/python3 bench/bench_solvers.py [--build build-bench]
"""
import argparse
import ctypes
import datetime
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

try:
    import numpy as np
    import scipy
    from scipy.optimize import Bounds, lsq_linear, minimize
    import nlopt
except ImportError as error:
    sys.exit("bench_solvers: %s.\nThe benchmark needs Debian's python3-scipy and python3-nlopt "
             "under /usr/bin/python3: run bench/setup_peers.sh first." % error)

sys.path.insert(0, HERE)
import coil_problems  # noqa: E402

INF = 1.0e20            # an infinite bound in the problem table
FEAS_TOL = 1.0e-6       # largest violation of a reached optimum
HS_REL_TOL, HS_ABS_TOL = 1.0e-6, 1.0e-8
COIL_GAP_TOL = 1.0e-5   # relative gap of a coil objective to the lsq_linear optimum
PEER_FTOL = 1.0e-10     # scipy ftol and NLopt ftol_rel: ours stops on a relative
                        # optimality tolerance of 5.4e-12 (its default)
PEER_MAX_ITER = 1000
NLOPT_CON_TOL = 1.0e-8  # NLopt's tolerance on each constraint
COIL_SIZES = (16, 50, 100, 200, 400)
COIL_CUR_MAX = {True: 0.05, False: 0.1}  # with / without points: bounds that bind


# ---------------------------------------------------------------------------
# Problems as the peers see them

class Problem:
    """A smooth problem: bounds lb <= x <= ub (+-inf for none), equalities
    eq(x) = 0 and inequalities ineq(x) >= 0 with their Jacobians."""

    def __init__(self, name, n, kind, x0, lb, ub, f, g):
        self.name, self.n, self.kind = name, n, kind
        self.x0, self.lb, self.ub = np.array(x0, float), np.array(lb, float), np.array(ub, float)
        self.f, self.g = f, g
        self.n_eq = self.n_ineq = 0
        self.eq = self.eq_jac = self.ineq = self.ineq_jac = None
        # A documented other solution (HS): whether a point reached it, and
        # its kind (1 a local minimum, 0 a point that only passes the
        # first-order test, -1 none).
        self.other_reached = lambda fx, x: False
        self.other_kind = -1

    def has_bounds(self):
        return bool(np.any(np.isfinite(self.lb)) or np.any(np.isfinite(self.ub)))

    def bound_violation(self, x):
        return float(max(0.0, np.max(self.lb - x, initial=0.0), np.max(x - self.ub, initial=0.0)))


def with_constraints(prob, lin_a, lin_lo, lin_hi, con, jac, nl_lo, nl_hi):
    """Adds rows lo <= v(x) <= hi (linear rows a x, nonlinear c(x)) to prob,
    as equalities v - lo = 0 where lo = hi and as inequalities v - lo >= 0,
    hi - v >= 0 on each finite side."""
    eq_rows, ineq_rows = [], []   # (source, index, sign, constant)
    for src, lo, hi in (("lin", lin_lo, lin_hi), ("nl", nl_lo, nl_hi)):
        for i in range(len(lo)):
            if lo[i] == hi[i]:
                eq_rows.append((src, i, 1.0, -lo[i]))
            else:
                if lo[i] > -INF:
                    ineq_rows.append((src, i, 1.0, -lo[i]))
                if hi[i] < INF:
                    ineq_rows.append((src, i, -1.0, hi[i]))

    def values(rows, x):
        c = con(x) if any(r[0] == "nl" for r in rows) else None
        return np.array([s * (lin_a[i] @ x if src == "lin" else c[i]) + k
                         for (src, i, s, k) in rows])

    def jacobian(rows, x):
        j = jac(x) if any(r[0] == "nl" for r in rows) else None
        return np.array([s * (lin_a[i] if src == "lin" else j[i]) for (src, i, s, k) in rows])

    prob.n_eq, prob.n_ineq = len(eq_rows), len(ineq_rows)
    prob.eq = lambda x: values(eq_rows, x)
    prob.eq_jac = lambda x: jacobian(eq_rows, x)
    prob.ineq = lambda x: values(ineq_rows, x)
    prob.ineq_jac = lambda x: jacobian(ineq_rows, x)
    return prob


class HsLibrary:
    """The validation problems through bench/libzol_hs.so."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        dp, i = ctypes.POINTER(ctypes.c_double), ctypes.c_int
        for name, res, args in (
                ("zol_hs_count", i, []), ("zol_hs_number", i, [i]), ("zol_hs_n", i, [i]),
                ("zol_hs_num_lin_con", i, [i]), ("zol_hs_num_nlin_con", i, [i]),
                ("zol_hs_kind", ctypes.c_char_p, [i]), ("zol_hs_start", None, [i, dp]),
                ("zol_hs_bounds", None, [i, dp, dp]), ("zol_hs_linear", None, [i, dp, dp, dp]),
                ("zol_hs_nlin_bounds", None, [i, dp, dp]), ("zol_hs_f_star", ctypes.c_double, [i]),
                ("zol_hs_obj", ctypes.c_double, [i, dp, dp]), ("zol_hs_con", None, [i, dp, dp, dp]),
                ("zol_hs_violation", ctypes.c_double, [i, dp]),
                ("zol_hs_optimum_reached", i, [i, ctypes.c_double]),
                ("zol_hs_other_reached", i, [i, ctypes.c_double]), ("zol_hs_other_kind", i, [i])):
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = res, args
        self.lib = lib

    @staticmethod
    def ptr(a):
        return a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))

    def problems(self):
        lib, ptr = self.lib, self.ptr
        out = []
        for k in range(lib.zol_hs_count()):
            n, m_lin, m_nl = lib.zol_hs_n(k), lib.zol_hs_num_lin_con(k), lib.zol_hs_num_nlin_con(k)
            x0, lb, ub = np.zeros(n), np.zeros(n), np.zeros(n)
            lib.zol_hs_start(k, ptr(x0))
            lib.zol_hs_bounds(k, ptr(lb), ptr(ub))
            lb[lb <= -INF], ub[ub >= INF] = -np.inf, np.inf
            rows_lin = max(m_lin, 1)
            a, lin_lo, lin_hi = np.zeros((rows_lin, n)), np.zeros(rows_lin), np.zeros(rows_lin)
            lib.zol_hs_linear(k, ptr(a), ptr(lin_lo), ptr(lin_hi))
            nl_lo, nl_hi = np.zeros(max(m_nl, 1)), np.zeros(max(m_nl, 1))
            lib.zol_hs_nlin_bounds(k, ptr(nl_lo), ptr(nl_hi))

            def f(x, k=k):
                x = np.ascontiguousarray(x, float)
                return lib.zol_hs_obj(k, ptr(x), None)

            def g(x, k=k, n=n):
                x, grad = np.ascontiguousarray(x, float), np.zeros(n)
                lib.zol_hs_obj(k, ptr(x), ptr(grad))
                return grad

            def con(x, k=k, m=m_nl):
                x, c = np.ascontiguousarray(x, float), np.zeros(max(m, 1))
                lib.zol_hs_con(k, ptr(x), ptr(c), None)
                return c[:m]

            def jac(x, k=k, m=m_nl, n=n):
                x = np.ascontiguousarray(x, float)
                c, j = np.zeros(max(m, 1)), np.zeros((max(m, 1), n))
                lib.zol_hs_con(k, ptr(x), ptr(c), ptr(j))
                return j[:m]

            name = "HS%03d" % lib.zol_hs_number(k)
            prob = Problem(name, n, lib.zol_hs_kind(k).decode(), x0, lb, ub, f, g)
            with_constraints(prob, a[:m_lin], lin_lo[:m_lin], lin_hi[:m_lin], con, jac,
                             nl_lo[:m_nl], nl_hi[:m_nl])
            prob.f_star = lib.zol_hs_f_star(k)

            def violation(x, k=k):
                return lib.zol_hs_violation(k, ptr(np.ascontiguousarray(x, float)))

            def reached(fx, x, k=k, violation=violation):
                return bool(lib.zol_hs_optimum_reached(k, fx)) and violation(x) <= FEAS_TOL

            def other_reached(fx, x, k=k, violation=violation):
                return bool(lib.zol_hs_other_reached(k, fx)) and violation(x) <= FEAS_TOL

            prob.violation, prob.reached = violation, reached
            prob.other_reached, prob.other_kind = other_reached, lib.zol_hs_other_kind(k)
            prob.gap = lambda fx, fs=prob.f_star: abs(fx - fs) / max(1.0, abs(fs))
            out.append(prob)
        return out


def coil_problem(name, a, b, cur_max, f_opt):
    n = a.shape[1]
    prob = Problem(name, n, "bounds (least squares)", np.zeros(n), np.full(n, -cur_max),
                   np.full(n, cur_max), lambda x: coil_problems.objective(a, b, x),
                   lambda x: coil_problems.gradient(a, b, x))
    prob.f_star = f_opt
    prob.violation = prob.bound_violation
    prob.gap = lambda fx: abs(fx - f_opt) / abs(f_opt)
    prob.reached = lambda fx, x: prob.gap(fx) <= COIL_GAP_TOL and prob.violation(x) <= FEAS_TOL
    return prob


# ---------------------------------------------------------------------------
# Runs

def row(prob, solver, flag, x=None, fevals=None, seconds=None, note="", **more):
    """One line of the table. `more` may give: major (major iterations),
    minor (QP iterations, ours), gevals (gradient evaluations), obj_seconds
    (time spent in the objective and gradient procedures), timing ("solve":
    in-process around the solver call; "run": a whole program run),
    solve_seconds (a program's solve repeated in-process), claim (the
    outcome claims an optimum: a success flag, and ours' code 101 too)."""
    r = {"problem": prob.name, "n": prob.n, "kind": prob.kind, "solver": solver, "flag": flag,
         "f": None, "gap": None, "violation": None, "reached": False, "fevals": fevals,
         "seconds": seconds, "note": note, "major": None, "minor": None, "gevals": None,
         "obj_seconds": None, "timing": "solve", "solve_seconds": None, "other": None,
         "claim": flag == "success"}
    r.update(more)
    if x is not None:
        fx = float(prob.f(x))
        r.update(f=fx, gap=prob.gap(fx), violation=prob.violation(x), reached=prob.reached(fx, x))
        if not r["reached"] and prob.other_reached(fx, x):
            r["other"] = "local minimum" if prob.other_kind == 1 else "first-order point"
    return r


def timed(run, min_time):
    """Runs `run` once for its result, then again until min_time seconds have
    passed (at most 200 runs); returns the first result and the mean time."""
    start = time.perf_counter()
    result = run()
    total, runs = time.perf_counter() - start, 1
    while total < min_time and runs < 200:
        start = time.perf_counter()
        run()
        total += time.perf_counter() - start
        runs += 1
    return result, total / runs


def scaled(prob, s):
    """prob with its objective multiplied by s (a change of scale only)."""
    q = Problem(prob.name, prob.n, prob.kind, prob.x0, prob.lb, prob.ub,
                lambda x: s * prob.f(x), lambda x: s * prob.g(x))
    q.n_eq, q.n_ineq = prob.n_eq, prob.n_ineq
    q.eq, q.eq_jac, q.ineq, q.ineq_jac = prob.eq, prob.eq_jac, prob.ineq, prob.ineq_jac
    return q


class Meter:
    """Counts the calls of a peer's objective and gradient procedures and
    measures the time spent in them and in its constraint procedures."""

    def __init__(self, prob):
        self.prob = prob
        self.reset()

    def timed(self, fn):
        """fn, with its time added to the meter's."""
        def run(*args):
            start = time.perf_counter()
            v = fn(*args)
            self.seconds += time.perf_counter() - start
            return v
        return run

    def reset(self):
        self.f = self.g = 0
        self.seconds = 0.0

    def value(self, x):
        start = time.perf_counter()
        v = self.prob.f(x)
        self.seconds += time.perf_counter() - start
        self.f += 1
        return v

    def gradient(self, x):
        start = time.perf_counter()
        v = self.prob.g(x)
        self.seconds += time.perf_counter() - start
        self.g += 1
        return v


def run_scipy(prob, min_time, label="scipy SLSQP", measure=None):
    """SciPy's SLSQP on prob; the row measures the point in `measure` (prob
    when not given)."""
    measure = measure or prob
    meter = Meter(prob)
    cons = []
    if prob.n_eq:
        cons.append({"type": "eq", "fun": meter.timed(prob.eq), "jac": meter.timed(prob.eq_jac)})
    if prob.n_ineq:
        cons.append({"type": "ineq", "fun": meter.timed(prob.ineq),
                     "jac": meter.timed(prob.ineq_jac)})
    bounds = Bounds(prob.lb, prob.ub) if prob.has_bounds() else None

    def once():
        meter.reset()
        res = minimize(meter.value, prob.x0, jac=meter.gradient, method="SLSQP", bounds=bounds,
                       constraints=cons, options={"ftol": PEER_FTOL, "maxiter": PEER_MAX_ITER})
        return res, meter.f, meter.g, meter.seconds

    try:
        (res, fevals, gevals, obj_seconds), seconds = timed(once, min_time)
    except Exception as error:  # a peer that breaks down is a failure, not a crash
        return row(measure, label, "fail", note=str(error)[:60])
    if res.success:
        flag = "success"
    elif res.status == 9:
        flag = "limit"
    else:
        flag = "fail"
    return row(measure, label, flag, res.x, fevals, seconds,
               "" if res.success else "%d: %s" % (res.status, res.message),
               major=int(res.nit), gevals=gevals, obj_seconds=obj_seconds)


NLOPT_SUCCESS = {nlopt.SUCCESS, nlopt.STOPVAL_REACHED, nlopt.FTOL_REACHED, nlopt.XTOL_REACHED}
NLOPT_LIMIT = {nlopt.MAXEVAL_REACHED, nlopt.MAXTIME_REACHED}


def run_nlopt(prob, min_time, label="NLopt SLSQP", measure=None):
    """NLopt's SLSQP on prob; the row measures the point in `measure`. NLopt
    asks for the value and the gradient in one call; a call that asks for
    the gradient counts as one value and one gradient evaluation."""
    measure = measure or prob
    meter = Meter(prob)
    state = {"x": None}

    def f(x, grad):
        state["x"] = np.array(x)
        if grad.size > 0:
            grad[:] = meter.gradient(x)
        return float(meter.value(x))

    @meter.timed
    def eq(result, x, grad):
        result[:] = prob.eq(x)
        if grad.size > 0:
            grad[:] = prob.eq_jac(x)

    @meter.timed
    def ineq(result, x, grad):  # NLopt's form: c(x) <= 0
        result[:] = -prob.ineq(x)
        if grad.size > 0:
            grad[:] = -prob.ineq_jac(x)

    # NLopt refuses a start outside the bounds: it starts from the start
    # point moved onto them (the other solvers do the same first).
    x0 = np.clip(prob.x0, prob.lb, prob.ub)

    def once():
        meter.reset()
        state["x"] = None
        opt = nlopt.opt(nlopt.LD_SLSQP, prob.n)
        opt.set_lower_bounds(prob.lb)
        opt.set_upper_bounds(prob.ub)
        opt.set_min_objective(f)
        if prob.n_eq:
            opt.add_equality_mconstraint(eq, [NLOPT_CON_TOL] * prob.n_eq)
        if prob.n_ineq:
            opt.add_inequality_mconstraint(ineq, [NLOPT_CON_TOL] * prob.n_ineq)
        opt.set_ftol_rel(PEER_FTOL)
        opt.set_maxeval(20 * PEER_MAX_ITER)
        try:
            x = opt.optimize(x0)
            code, note = opt.last_optimize_result(), ""
        except Exception as error:  # NLopt reports a breakdown by an exception
            x, code, note = state["x"], None, type(error).__name__
        return x, code, note, meter.f, meter.g, meter.seconds

    (x, code, note, fevals, gevals, obj_seconds), seconds = timed(once, min_time)
    if code in NLOPT_SUCCESS:
        flag = "success"
    elif code in NLOPT_LIMIT:
        flag = "limit"
    else:
        flag = "fail"
        note = note or "result %s" % code
    return row(measure, label, flag, x, fevals, seconds, note, gevals=gevals,
               obj_seconds=obj_seconds)


# Our codes that claim an optimum: 0, and 101 ("Optimal solution found, but
# the requested accuracy was not achieved").
OPTIMUM_CODES = (0, 101)


def flag_of_code(code):
    """Our outcome flag: 0 success, 101 and 102 warnings, anything else a
    failure."""
    return "success" if code == 0 else "warning" if code in (101, 102) else "fail"


def run_ours_hs(driver, probs, min_time):
    """Our solver on the HS problems, both derivative modes, through the
    driver; rows by (problem, mode)."""
    out = subprocess.run([driver, "--mode", "both", "--min-time", str(min_time)],
                         capture_output=True, text=True, check=True).stdout
    by_name = {p.name: p for p in probs}
    rows = {}
    for line in out.splitlines():
        r = json.loads(line)
        if r["problem"] not in by_name:
            continue
        prob = by_name[r["problem"]]
        code = r["code"]
        solver = "zol_nlp_sol" if r["mode"] == "analytic" else "zol_nlp_sol fd"
        note = "" if code == 0 else "code %d: %s" % (code, r["report"])
        rows[(prob.name, r["mode"])] = row(prob, solver, flag_of_code(code), np.array(r["x"]),
                                           r["obj_calls"], r["seconds"], note,
                                           major=r["major_iter"], minor=r["minor_iter"],
                                           claim=code in OPTIMUM_CODES)
    return rows


def coil_driver_row(prob, driver, folder, files, run, label, min_time):
    """One in-process solve of a coil problem by bench/zol_coil_driver: `files`
    names the files (["--ext", EXT] or ["--harmonic", ...]), `run` the
    solve (analytic, analytic-unit, program)."""
    try:
        out = subprocess.run([driver, "--dir", folder] + files +
                             ["--run", run, "--min-time", str(min_time)],
                             capture_output=True, text=True, timeout=3600)
    except subprocess.TimeoutExpired:
        return row(prob, label, "fail", note="no end after an hour")
    if out.returncode != 0:
        return row(prob, label, "fail", note="driver exit %d: %s"
                   % (out.returncode, out.stderr.strip()[:80]))
    r = json.loads(out.stdout)
    code = r["code"]
    return row(prob, label, flag_of_code(code), np.array(r["x"]), r["obj_calls"], r["seconds"],
               "" if code == 0 else "code %d" % code, major=r["major_iter"],
               minor=r["minor_iter"], gevals=r["grad_calls"], obj_seconds=r["obj_seconds"],
               claim=code in OPTIMUM_CODES)


def library_report(text):
    """The code and message lines of a library report in a program's
    output."""
    lines = text.splitlines()
    for k, line in enumerate(lines):
        if "Code =" in line:
            msg = []
            for m in lines[k + 1:]:
                if "Execution" in m:
                    break
                msg.append(m.strip())
            return line.strip().split("Code =")[1].strip(), " / ".join(msg)
    return None, ""


def solution_currents(text, n, program):
    """The currents of the report that ends a run, or None when there is
    none: tavorin3's Solution report, or the report of tavorin2 and tavorin,
    which begins with "Max Current =". The currents follow the line
    "curs"."""
    lines = text.splitlines()
    head = "***** Solution *****" if program == "tavorin3" else "Max Current ="
    starts = [k for k, line in enumerate(lines) if line.strip().startswith(head)]
    if not starts:
        return None
    curs = [k for k in range(starts[0], len(lines)) if lines[k].strip() == "curs"]
    if not curs:
        return None
    values = []
    for line in lines[curs[0] + 1:]:
        if len(values) >= n:
            break
        values += [float(v) for v in line.split()]
    return np.array(values[:n]) if len(values) >= n else None


def solver_log(folder):
    """From the solver's log fort.15 of a run: the major and minor
    iterations of its exit lines and the exit message (None when absent or
    too large for the log's field)."""
    path = os.path.join(folder, "fort.15")
    major = minor = message = None
    if not os.path.exists(path):
        return major, minor, message
    lines = open(path).read().splitlines()
    def count(text):  # an I5 field: "*****" when the count has more digits
        return int(text) if text.isdigit() else None

    for k, line in enumerate(lines):
        if line.startswith(" Exit from zol_nlp_sol after"):
            major = count(line.split("after")[1].split()[0])
            if k + 1 < len(lines) and "minor iterations" in lines[k + 1]:
                minor = count(lines[k + 1].split()[0])
        elif line.startswith(" Exit zol_nlp_sol - "):
            message = line[len(" Exit zol_nlp_sol - "):].strip()
    return major, minor, message


def run_program(prob, program, folder, args, min_time, replica):
    """A whole run of `program` in `folder`, repeated until min_time has
    passed (the mean time is reported). The currents come from its report,
    the iterations from its log; `replica` is the row of the same solve
    repeated in-process by the coil driver, which gives the evaluations and
    the solve time (its major iterations must agree with the log's)."""
    name = os.path.basename(program)
    if not os.path.exists(program):
        return row(prob, name, "skipped", note="program not built (%s)" % program)

    def once():
        return subprocess.run([program] + args, cwd=folder, capture_output=True, text=True,
                              timeout=3600)

    try:
        proc, seconds = timed(once, min_time)
    except subprocess.TimeoutExpired:
        return row(prob, name, "fail", note="no end after an hour", timing="run")
    major, minor, message = solver_log(folder)
    x = solution_currents(proc.stdout, prob.n, name)
    code, report = library_report(proc.stdout)
    more = {"timing": "run", "major": major, "minor": minor}
    if replica is not None:
        more.update(fevals=replica["fevals"], gevals=replica["gevals"],
                    solve_seconds=replica["seconds"], obj_seconds=replica["obj_seconds"])
        if minor is None and replica["major"] == major:
            more["minor"] = replica["minor"]
    notes = []
    if replica is not None and replica["major"] != major:
        notes.append("in-process solve: %s major iterations" % replica["major"])
    if x is None or proc.returncode != 0:
        notes.insert(0, "exit %d" % proc.returncode + (", code %s: %s" % (code, report)
                                                     if code else "")
                     + (", log: %s" % message if message else ""))
        more.pop("fevals", None)
        return row(prob, name, "fail", seconds=seconds, note="; ".join(notes), **more)
    # A run that ends normally has passed the solver's success (silent) or
    # a warning (printed with its code).
    flag = "warning" if code else "success"
    if code:
        notes.insert(0, "code %s: %s" % (code, report))
    more["claim"] = not code or code == "101"
    return row(prob, name, flag, x, more.pop("fevals", None), seconds, "; ".join(notes), **more)


# ---------------------------------------------------------------------------
# Output

PROGRAMS = ("tavorin3", "tavorin2", "tavorin")
HS_PEERS = ["scipy SLSQP", "NLopt SLSQP"]
COIL_PEERS = ["scipy SLSQP", "NLopt SLSQP", "scipy SLSQP f/f0", "NLopt SLSQP f/f0"]
UNIT_PEERS = ["scipy SLSQP f/f0", "NLopt SLSQP f/f0"]


def fmt(v, form):
    return "-" if v is None else form % v


def table_text(rows):
    form = "%-16s %4s %-17s %-9s %16s %8s %8s %5s %6s %6s %9s %-5s  %s"
    head = form % ("problem", "n", "solver", "flag", "objective", "gap", "viol", "major",
                   "fevals", "gevals", "time (s)", "timed", "note")
    out = [head, "-" * len(head)]
    for r in rows:
        out.append(form % (
            r["problem"], r["n"], r["solver"],
            r["flag"] + ("*" if r["reached"] else "o" if r["other"] else ""),
            fmt(r["f"], "%.9g"), fmt(r["gap"], "%.1e"), fmt(r["violation"], "%.1e"),
            fmt(r["major"], "%d"), fmt(r["fevals"], "%d"), fmt(r["gevals"], "%d"),
            fmt(r["seconds"], "%.2e"), r["timing"] if r["seconds"] else "", r["note"][:100]))
    return "\n".join(out)


def summary_text(rows, groups):
    """Per solver: optima reached and false successes."""
    out = []
    solvers = []
    for r in rows:
        if r["solver"] not in solvers and r["solver"] != "lsq_linear":
            solvers.append(r["solver"])
    for group, pred in groups:
        g_rows = [r for r in rows if pred(r["problem"])]
        problems = sorted({r["problem"] for r in g_rows})
        if not problems:
            continue
        out.append("%s (%d problems):" % (group, len(problems)))
        for s in solvers:
            rs = [r for r in g_rows if r["solver"] == s]
            if not rs:
                continue
            reached = sum(r["reached"] for r in rs)
            false = [r["problem"] + (" at the documented %s" % r["other"] if r["other"] else "")
                     for r in rs if r["flag"] == "success" and not r["reached"]]
            skipped = sum(r["flag"] == "skipped" for r in rs)
            out.append("  %-18s reached %3d of %3d%s, false successes %d%s" % (
                s, reached, len(rs), " (%d skipped)" % skipped if skipped else "", len(false),
                " (" + ", ".join(false) + ")" if false else ""))
            # Ours' code 101 also claims an optimum, with a warning.
            claims = [r["problem"] + (" at the documented %s" % r["other"] if r["other"] else "")
                      for r in rs if r["claim"] and r["flag"] != "success" and not r["reached"]]
            if claims:
                out.append("  %-18s and %d warnings 101 (optimum claimed, accuracy not achieved) "
                           "off the optimum (%s)" % ("", len(claims), ", ".join(claims)))
    return "\n".join(out)


def core_seconds(r):
    """The time of a solve without the time spent in the objective,
    gradient and constraint procedures (None when that was not measured)."""
    if r["seconds"] is None or r["obj_seconds"] is None or r["timing"] != "solve":
        return None
    return r["seconds"] - r["obj_seconds"]


def ratio(rows, ours, peer, pred, peer_set=None, key="seconds", peer_key="seconds"):
    """The median over the problems that both reached of ours' time (its
    `key`) / the peer's time (its `peer_key`; "core": without the time in
    the procedures), and the number of those problems. `peer` may be
    "fastest": the fastest of `peer_set` that reached each problem."""
    def value(r, k):
        return core_seconds(r) if k == "core" else r[k]

    t = {}
    for r in rows:
        if pred(r["problem"]) and r["reached"]:
            v = value(r, key) if r["solver"] == ours else value(r, peer_key)
            if v:
                t.setdefault(r["problem"], {})[r["solver"]] = v
    ratios = []
    for v in t.values():
        if ours not in v:
            continue
        if peer == "fastest":
            peers = [v[s] for s in peer_set if s in v]
            if peers:
                ratios.append(v[ours] / min(peers))
        elif peer in v:
            ratios.append(v[ours] / v[peer])
    return (statistics.median(ratios) if ratios else None), len(ratios)


def ratio_text(rows, pairs):
    """The median time ratios of `pairs` (title, ours, peer, problems,
    peer set, ours' time key, the peers' time key)."""
    out = ["Median time ratio ours / peer, over the problems both reached (below 1: ours "
           "faster):"]
    solvers = {r["solver"] for r in rows}
    for title, ours, peer, pred, peer_set, key, peer_key in pairs:
        if ours not in solvers or not any(pred(r["problem"]) for r in rows):
            continue
        med, count = ratio(rows, ours, peer, pred, peer_set, key, peer_key)
        out.append("  %-58s %s" % (title, "%.3g (%d problems)" % (med, count) if count
                                   else "n/a (no problem reached by both)"))
    return "\n".join(out)


def cell(r, with_solve=False):
    """A cell of the per-size table: time, major iterations, evaluations;
    a row that missed the optimum says so instead of its figures."""
    if r is None:
        return "-"
    if not r["reached"]:
        return "**%s, missed**" % r["flag"] if r["flag"] == "success" else r["flag"]
    t = "%.3g s" % r["seconds"]
    if with_solve and r["solve_seconds"]:
        t += " (solve %.3g s)" % r["solve_seconds"]
    return "%s · %s · %s" % (t, fmt(r["major"], "%d"), fmt(r["fevals"], "%d"))


def coil_size_table(rows):
    """The coil problems per size, as a Markdown table: for each solver the
    wall time, major iterations and objective evaluations when it reached
    the optimum, its outcome when not."""
    solvers = ["program", "tavorin", "zol_nlp_sol", "zol_nlp_sol f/f0"] + UNIT_PEERS
    by = {}
    for r in rows:
        if r["problem"].startswith("coil"):
            by.setdefault(r["problem"], {})[r["solver"]] = r
    head = ["problem", "n", "m", "bound active", "program", "tavorin (differences)",
            "zol_nlp_sol", "zol_nlp_sol f/f0", "scipy SLSQP f/f0", "NLopt SLSQP f/f0"]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name, v in by.items():
        ref = v.get("lsq_linear")
        program = "tavorin3" if "tavorin3" in v else "tavorin2"
        cells = [name, str(ref["n"]) if ref else "-", str(ref.get("m", "-")) if ref else "-",
                 ref["note"].split(" currents")[0] if ref else "-",
                 ("%s: " % program) + cell(v.get(program), True),
                 cell(v.get("tavorin"), True) if "tavorin" in v else "-"]
        cells += [cell(v.get(s)) for s in solvers[2:]]
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out)


def coil_cost_table(rows):
    """Where the time of our coil solves goes, as a Markdown table: major and
    minor (QP) iterations, minor iterations per major one, the share of the
    solve spent in the objective, and the solver's own time (the solve
    without the objective) per minor iteration, also divided by n^2."""
    head = ["problem", "n", "solve", "major", "minor", "minor / major", "in the objective",
            "solver time per minor iteration", "per minor iteration / n²"]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        if not r["problem"].startswith("coil") or not r["minor"] or not r["major"]:
            continue
        if r["solver"] not in PROGRAMS and not r["solver"].startswith("zol_nlp_sol"):
            continue
        t = r["solve_seconds"] if r["solver"] in PROGRAMS else r["seconds"]
        if not t or r["obj_seconds"] is None:
            continue
        own = t - r["obj_seconds"]
        label = r["solver"] + (" (in-process)" if r["solver"] in PROGRAMS else "")
        out.append("| %s | %d | %s | %d | %d | %.1f | %.0f %% | %.3g µs | %.2f ns |" % (
            r["problem"], r["n"], label, r["major"], r["minor"], r["minor"] / r["major"],
            100.0 * r["obj_seconds"] / t, 1e6 * own / r["minor"],
            1e9 * own / r["minor"] / r["n"] ** 2))
    return "\n".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(REPO, "build-bench"),
                   help="build folder configured with -DZOL_BENCH=ON (build-bench)")
    p.add_argument("--out", default=os.path.join(REPO, "build-bench", "bench-results"),
                   help="folder for the coil problems, the table and the summary")
    p.add_argument("--problems", nargs="*", help="HS problems to run (default: all)")
    p.add_argument("--coil-sizes", type=int, nargs="*", default=list(COIL_SIZES),
                   help="coil counts of the coil problems (16 50 100 200 400)")
    p.add_argument("--no-hs", action="store_true", help="skip the HS problems")
    p.add_argument("--no-coils", action="store_true", help="skip the coil problems")
    p.add_argument("--min-time", type=float, default=0.05,
                   help="repeat each solve until this many seconds have passed; the mean "
                        "time is reported (0.05)")
    args = p.parse_args()

    bench_dir, bin_dir = os.path.join(args.build, "bench"), os.path.join(args.build, "bin")
    driver, capi = os.path.join(bench_dir, "zol_hs_driver"), os.path.join(bench_dir, "libzol_hs.so")
    coil_driver = os.path.join(bench_dir, "zol_coil_driver")
    if not all(os.path.exists(f) for f in (driver, capi, coil_driver)):
        sys.exit("bench_solvers: %s has no zol_hs_driver, zol_coil_driver and libzol_hs.so; "
                 "build them with\n"
                 "  cmake -S . -B build-bench -DZOL_BENCH=ON -DCMAKE_BUILD_TYPE=Release\n"
                 "  cmake --build build-bench -j 4" % args.build)
    os.makedirs(args.out, exist_ok=True)
    rows, notes = [], []

    if not args.no_hs:
        probs = HsLibrary(capi).problems()
        if args.problems:
            probs = [q for q in probs if q.name in args.problems]
        ours = run_ours_hs(driver, probs, args.min_time)
        for prob in probs:
            print("%s ..." % prob.name, file=sys.stderr, flush=True)
            rows.append(ours[(prob.name, "analytic")])
            rows.append(ours[(prob.name, "differences")])
            rows.append(run_scipy(prob, args.min_time))
            rows.append(run_nlopt(prob, args.min_time))

    if not args.no_coils:
        root = os.path.join(args.out, "coils")
        for size in args.coil_sizes:
            for points in (True, False):
                folder = coil_problems.generate(root, size, points, COIL_CUR_MAX[points])
                ext = ["--ext", coil_problems.EXT]
                cases = [("coil%d-%s" % (size, "points" if points else "nopoints"),
                          coil_problems.read_tavorin3(folder), ext,
                          [("tavorin3", [coil_problems.EXT], ext)])]
                if not points:
                    harmonic = ["--harmonic"]
                    cases.append(("coil%d-harmonic" % size, coil_problems.read_tavorin2(folder),
                                  harmonic,
                                  [("tavorin2", [], harmonic + ["--gradient"]),
                                   ("tavorin", [], harmonic + ["--no-gradient"])]))
                for name, (a, b, cur_max), files, programs in cases:
                    print("%s ..." % name, file=sys.stderr, flush=True)
                    start = time.perf_counter()
                    ref = lsq_linear(a, b, bounds=(-cur_max, cur_max), method="bvls", tol=1e-15)
                    seconds = time.perf_counter() - start
                    prob = coil_problem(name, a, b, cur_max, coil_problems.objective(a, b, ref.x))
                    active = int(np.sum(np.abs(np.abs(ref.x) - cur_max) <= 1e-12 * cur_max))
                    rows.append(row(prob, "lsq_linear", "reference" if ref.success else "fail",
                                    ref.x, None, seconds, "%d of %d currents at the bound"
                                    % (active, prob.n), m=int(a.shape[0])))
                    for program, program_args, replica_files in programs:
                        replica = coil_driver_row(prob, coil_driver, folder, replica_files,
                                                  "program", program + " (solve)",
                                                  args.min_time)
                        rows.append(run_program(prob, os.path.join(bin_dir, program), folder,
                                                program_args, args.min_time, replica))
                    rows.append(coil_driver_row(prob, coil_driver, folder, files, "analytic",
                                                "zol_nlp_sol", args.min_time))
                    rows.append(coil_driver_row(prob, coil_driver, folder, files, "analytic-unit",
                                                "zol_nlp_sol f/f0", args.min_time))
                    rows.append(run_scipy(prob, args.min_time))
                    rows.append(run_nlopt(prob, args.min_time))
                    # The same problem with the objective divided by its
                    # value at the start: the peers stop at once on the
                    # programs' scale (gradients of order 1e6).
                    unit = scaled(prob, 1.0 / prob.f(prob.x0))
                    rows.append(run_scipy(unit, args.min_time, "scipy SLSQP f/f0", prob))
                    rows.append(run_nlopt(unit, args.min_time, "NLopt SLSQP f/f0", prob))
        notes.append("Timing: \"solve\" rows are timed in-process around the solver call on the "
                     "problem already read (ours in the drivers, the peers in Python, their "
                     "callbacks in Python); \"run\" rows (the programs) are whole runs: process "
                     "start, reading the input files, the solve, the report and the log. The "
                     "programs' fevals and gevals come from the same solve repeated in-process "
                     "(\"solve\" time in the size table).")

    skipped = sorted({r["solver"] for r in rows if r["flag"] == "skipped"})
    failed_ours = sorted({r["solver"] for r in rows
                          if (r["solver"] in PROGRAMS or r["solver"].startswith("zol_nlp_sol"))
                          and r["flag"] == "fail"})
    if skipped:
        notes.append("Not run (not built): %s." % ", ".join(skipped))
    if failed_ours:
        notes.append("Failed runs of ours are shown as failures with their report: %s."
                     % ", ".join(failed_ours))

    is_hs = lambda name: name.startswith("HS")  # noqa: E731
    is_coil = lambda name: name.startswith("coil")  # noqa: E731
    s, core = "seconds", "core"
    pairs = [("HS: zol_nlp_sol / %s" % peer, "zol_nlp_sol", peer, is_hs, None, s, s)
             for peer in HS_PEERS]
    pairs += [("HS: zol_nlp_sol / fastest peer", "zol_nlp_sol", "fastest", is_hs, HS_PEERS, s, s),
              ("HS: zol_nlp_sol / fastest peer without its Python callbacks", "zol_nlp_sol",
               "fastest", is_hs, HS_PEERS, s, core),
              ("HS: zol_nlp_sol fd / fastest peer (analytic)", "zol_nlp_sol fd", "fastest",
               is_hs, HS_PEERS, s, s)]
    pairs += [("coils: zol_nlp_sol f/f0 / %s" % peer, "zol_nlp_sol f/f0", peer, is_coil, None,
               s, s) for peer in UNIT_PEERS]
    pairs += [("coils: zol_nlp_sol f/f0 / fastest f/f0 peer", "zol_nlp_sol f/f0", "fastest",
               is_coil, UNIT_PEERS, s, s),
              ("coils: the same, both without the time in the callbacks", "zol_nlp_sol f/f0",
               "fastest", is_coil, UNIT_PEERS, core, core),
              ("coils: zol_nlp_sol (programs' scale) / fastest peer", "zol_nlp_sol", "fastest",
               is_coil, COIL_PEERS, s, s)]
    for program in PROGRAMS:
        pairs += [("coils: %s whole run / fastest peer" % program, program, "fastest", is_coil,
                   COIL_PEERS, s, s),
                  ("coils: %s in-process solve / fastest peer" % program, program, "fastest",
                   is_coil, COIL_PEERS, "solve_seconds", s)]
    summary = "\n".join([
        "Solver benchmark, %s" % datetime.date.today().isoformat(),
        "Command: /usr/bin/python3 bench/bench_solvers.py %s" % " ".join(sys.argv[1:]),
        "Peers: SciPy %s (SLSQP, ftol %g), NLopt %s (LD_SLSQP, ftol_rel %g); analytic gradients, "
        "the same start, bounds and constraints." % (
            scipy.__version__, PEER_FTOL, ".".join(str(v) for v in (
                nlopt.version_major(), nlopt.version_minor(), nlopt.version_bugfix())),
            PEER_FTOL),
        "",
        summary_text(rows, [("HS problems", is_hs), ("Coil problems", is_coil)]),
        "",
        ratio_text(rows, pairs),
        "",
        "Flags: * marks a row that reached the optimum; o one that reached the problem's "
        "documented other solution instead (a local minimum, or a point that passes only the "
        "first-order test), which does not count as reaching the optimum.",
    ] + notes)
    table = table_text(rows)
    sizes = coil_size_table(rows) if not args.no_coils else ""
    costs = coil_cost_table(rows) if not args.no_coils else ""
    with open(os.path.join(args.out, "bench_table.txt"), "w") as f:
        f.write(table + "\n")
    with open(os.path.join(args.out, "bench_summary.txt"), "w") as f:
        f.write(summary + "\n")
    if sizes:
        with open(os.path.join(args.out, "bench_coil_sizes.md"), "w") as f:
            f.write(sizes + "\n")
        with open(os.path.join(args.out, "bench_coil_costs.md"), "w") as f:
            f.write(costs + "\n")
    with open(os.path.join(args.out, "bench_rows.json"), "w") as f:
        json.dump(rows, f, indent=1, default=float)
    print(table)
    print()
    print(summary)
    if sizes:
        print()
        print(sizes)
        print()
        print(costs)
    print("\n(written to %s)" % args.out)


if __name__ == "__main__":
    main()
