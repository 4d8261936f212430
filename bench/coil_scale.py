#!/usr/bin/python3
"""The curvature of the coil problems of the solver benchmark against the
solver's starting Hessian model, the identity.

For each coil problem (the same problems as bench_solvers.py writes, into
--out) it prints the eigenvalues of the Hessian 2e12 A'A of the programs'
objective 1e12 ||A x - b||^2 (smallest, median, largest), the median over
the currents that are free at the optimum (the part of the Hessian the
quasi-Newton model has to learn), and the median on the scale of the
objective divided by its value at the start (f/f0). The quasi-Newton factor
starts as the identity, curvature 1 in every direction: the medians say how
far that start is from the problem on each scale. No timing: the figures
are the same on every run.

    /usr/bin/python3 bench/coil_scale.py [--coil-sizes 16 50 ...] [--out DIR]
"""
import argparse
import os
import sys

import numpy as np
from scipy.optimize import lsq_linear

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_solvers  # noqa: E402
import coil_problems  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--coil-sizes", type=int, nargs="*", default=list(bench_solvers.COIL_SIZES))
    p.add_argument("--out", default=os.path.join(bench_solvers.REPO, "build-bench",
                                                  "bench-results"))
    args = p.parse_args()
    root = os.path.join(args.out, "coils")
    print("| problem | n | free at the optimum | eigenvalues of the Hessian (smallest, median, "
          "largest) | median over the free currents | median on the f/f0 scale |")
    print("|---|---|---|---|---|---|")
    for size in args.coil_sizes:
        for points in (True, False):
            folder = coil_problems.generate(root, size, points,
                                            bench_solvers.COIL_CUR_MAX[points])
            cases = [("coil%d-%s" % (size, "points" if points else "nopoints"),
                      coil_problems.read_tavorin3(folder))]
            if not points:
                cases.append(("coil%d-harmonic" % size, coil_problems.read_tavorin2(folder)))
            for name, (a, b, cur_max) in cases:
                n = a.shape[1]
                hess = 2.0e12 * (a.T @ a)
                f0 = coil_problems.objective(a, b, np.zeros(n))
                ref = lsq_linear(a, b, bounds=(-cur_max, cur_max), method="bvls", tol=1e-15)
                free = np.abs(np.abs(ref.x) - cur_max) > 1e-12 * cur_max
                ev = np.linalg.eigvalsh(hess)
                ev_free = np.linalg.eigvalsh(hess[np.ix_(free, free)])
                print("| %s | %d | %d | %.1e, %.1e, %.1e | %.1e | %.1f |" % (
                    name, n, int(free.sum()), ev[0], np.median(ev), ev[-1],
                    np.median(ev_free), np.median(ev) / f0))


if __name__ == "__main__":
    main()
