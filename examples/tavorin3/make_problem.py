#!/usr/bin/env python3
"""Writes coil-current problems for tavorin3, and for tavorin2 and tavorin.

With no arguments it writes the sample problem (extension ".demo") beside
the script: 18 correction coils (three poloidal rows of six coils around the
torus) must cancel an error field given as 10 resonant harmonics (20 target
entries, the cosine and sine component of each) and as the normal field at
300 points of the plasma surface. Units: coil currents in kA-turns,
harmonics as normalised amplitudes B_mn/B0, normal field in tesla.

The sizes and weights are parameters, so that the same construction gives
problems of any size:
    python3 make_problem.py                      # the sample, beside the script
    python3 make_problem.py --dir out --ext .c50 --coils 50 --harmonics 38 \\
        --points 0 --harmonic-only
        # 50 coils, 38 harmonics, no normal-field points, so w_bmax = 0 (a
        # bounded least-squares problem); also writes "nlp.inp" and
        # "dravik2.inp" for tavorin2 and tavorin (the harmonic part alone)

Everything comes from a fixed seed, so the files are the same on every run.
The weights and the bound are written so that they read back as the very
doubles given; the generated responses and targets with seven significant
digits (the files, not the generator's doubles, are the problem). Values
that tavorin3, tavorin2 or tavorin would refuse are refused before any file
is written. Standard library only.
"""
import argparse
import errno
import math
import os
import random
import sys

# Resonant harmonics (m, n) of the sample; both components of a pair share m
# and xiotap, the island-width factor.
HARMONICS = [(1, 1), (2, 1), (3, 2), (4, 3), (5, 3), (6, 4), (7, 5), (8, 5), (10, 7), (12, 8)]
SEED = 20240611

# What tavorin3 and tavorin2 read: counts of 32-bit integers, at most this
# many values in the arrays of a problem (every double, every m and every
# label, a label counting as the 7 doubles its storage takes), and the first
# 16 characters of tavorin3's argument, trailing blanks removed.
MAX_PROBLEM_VALUES = 1 << 28
LABEL_VALUES = 7
EXT_LENGTH = 16


def number(x):
    """The shortest text that reads back as the double x: %g's form when its
    six digits are enough (the sample's "1e+06", "0.05"), repr's otherwise
    ("1234567.0", "0.123456789")."""
    short = "%g" % x
    return short if float(short) == x else repr(x)


def harmonic_list(count):
    """The first `count` harmonics: those of the sample, then further (m, n)
    pairs with m = 1 .. 12, each pair once."""
    pairs = list(HARMONICS[:count])
    seen = set(pairs)
    block = 1
    while len(pairs) < count:
        for m in range(1, 13):
            pair = (m, m // 2 + block)
            if pair not in seen and len(pairs) < count:
                pairs.append(pair)
                seen.add(pair)
        block += 1
    return pairs


def coil_layout(n_coils):
    """Poloidal angle, toroidal angle and label of each coil, and the widths
    of a coil's normal-field bump. The coils sit in poloidal rows (three for
    up to 60 coils, more beyond), spread evenly around the torus in each row;
    the bumps narrow as the coils crowd."""
    n_rows = max(3, int(round(math.sqrt(n_coils / 6.0))))
    per_row = -(-n_coils // n_rows)
    theta, phi, labels = [], [], []
    for i in range(n_coils):
        row, k = i // per_row, i % per_row
        theta.append(0.7 * (row - (n_rows - 1) / 2.0))
        phi.append(2.0 * math.pi * k / float(per_row) + 0.1 * row)
        if n_rows == 3:
            labels.append("%s_%d" % (("lower", "mid", "upper")[row], k + 1))
        else:
            labels.append("row%d_%d" % (row + 1, k + 1))
    width_theta = 0.5 * min(1.0, 3.0 / n_rows)
    width_phi = 0.45 * min(1.0, 6.0 / per_row)
    return theta, phi, labels, width_theta, width_phi


def problem_values(n_bmns, n_coils, n_bdotn):
    """The values tavorin3's arrays hold for these counts (tavorin2's are
    fewer)."""
    doubles = n_bmns * (n_coils + 5) + n_coils * (n_bdotn + 3) + 2 * n_bdotn
    return doubles + n_bmns + (n_bmns + n_coils) * LABEL_VALUES


def generated(v):
    """A generated response or target as the files hold it: seven
    significant digits."""
    return "%.6e" % v


def lines_of(values, per_line=6):
    text = [generated(v) for v in values]
    return "\n".join(" ".join(text[k:k + per_line]) for k in range(0, len(text), per_line))


def wrapped(a):
    return (a + math.pi) % (2.0 * math.pi) - math.pi


def make(args, refuse):
    """Builds the problem that the options ask for and writes its files;
    refuse(message) stops the run before any file is written when tavorin3
    would refuse the problem (its objective at zero currents overflows)."""
    rng = random.Random(args.seed)
    harmonics = harmonic_list(args.harmonics)
    coil_theta, coil_phi, coil_labels, width_theta, width_phi = coil_layout(args.coils)

    m_list, xiotap, wm, labels = [], [], [], []
    for (m, n) in harmonics:
        x = round(rng.uniform(0.15, 0.6), 3)
        for part in ("cos", "sin"):
            m_list.append(m)
            xiotap.append(x)
            wm.append(1.0 if m <= 4 else 0.5)
            labels.append("m%dn%d_%s" % (m, n, part))

    # Harmonic target: error-field amplitudes of order 1e-4.
    bmns_target = []
    for (m, n) in harmonics:
        amp = 1.5e-4 * math.exp(-0.12 * (m - 1)) * rng.uniform(0.5, 1.5)
        phase = rng.uniform(0.0, 2.0 * math.pi)
        bmns_target += [amp * math.cos(phase), amp * math.sin(phase)]

    # Harmonic response of each coil per kA-turn: 1e-5 .. 1e-3, falling with m.
    bmns_coils = []
    for i in range(args.coils):
        col = []
        for (m, n) in harmonics:
            amp = 8.0e-4 * math.exp(-0.35 * (m - 1)) * rng.uniform(0.7, 1.3)
            angle = n * coil_phi[i] - m * coil_theta[i]
            col += [amp * math.cos(angle), amp * math.sin(angle)]
        bmns_coils.append(col)

    # Normal-field points and the coils' responses there (tesla per
    # kA-turn): a bump of about 1e-3 under the coil over a background of
    # about 1e-5.
    n_theta, n_phi = args.points_theta, args.points_phi
    if args.points == 0:
        n_theta = n_phi = 0
    points = [(2.0 * math.pi * j / n_theta - math.pi, 2.0 * math.pi * k / n_phi)
              for k in range(n_phi) for j in range(n_theta)]

    bdotn_coils = []
    for i in range(args.coils):
        col = []
        for (theta, phi) in points:
            d2 = ((wrapped(theta - coil_theta[i]) / width_theta) ** 2
                  + (wrapped(phi - coil_phi[i]) / width_phi) ** 2)
            col.append(1.0e-3 * math.exp(-d2) + 1.0e-5 * math.cos(theta + phi - coil_phi[i]))
        bdotn_coils.append(col)

    # The error field at the points (tesla), of order 1e-4.
    bdotn_target = [1.0e-4 * (math.cos(theta - phi) + 0.5 * math.sin(2.0 * theta - phi))
                    + rng.gauss(0.0, 1.0e-5) for (theta, phi) in points]

    check_objective_at_zero(args, wm, bmns_target, bdotn_target, refuse)

    def write_main(f):
        f.write("%d %d %d\n" % (len(m_list), args.coils, len(points)))
        f.write(" ".join(number(v) for v in (args.w_bmns, args.w_bmax, args.w_bdotn,
                                             args.cur_max)) + "\n")
        f.write(" ".join(str(m) for m in m_list) + "\n")
        f.write(" ".join(number(w) for w in wm) + "\n")
        f.write(" ".join(number(x) for x in xiotap) + "\n")
        f.write(" ".join(labels) + "\n")

    def write_bmns(f):
        f.write("'error field' " + lines_of(bmns_target) + "\n")
        for i in range(args.coils):
            f.write(coil_labels[i] + " " + lines_of(bmns_coils[i]) + "\n")

    def write_bdotn(f):
        f.write("normal field of the error field at %d points (T)\n" % len(points))
        f.write(lines_of(bdotn_target) + "\n")
        for i in range(args.coils):
            f.write("coil %s: normal field per kA-turn (T)\n" % coil_labels[i])
            f.write(lines_of(bdotn_coils[i]) + "\n")

    # tavorin2 and tavorin: the harmonic part of the same problem, in their
    # fixed-name files (no weights, no normal field).
    def write_nlp(f):
        f.write("%d %d %s\n" % (len(m_list), args.coils, number(args.cur_max)))
        f.write(" ".join(labels) + "\n")
        for i in range(args.coils):
            f.write(coil_labels[i] + " " + lines_of(bmns_coils[i]) + "\n")

    def write_dravik2(f):
        f.write("'error field' " + lines_of(bmns_target) + "\n")
        f.write(" ".join(str(m) for m in m_list) + "\n")
        f.write(" ".join(number(x) for x in xiotap) + "\n")

    files = [("tavorin3.inp" + args.ext, write_main), ("bmns" + args.ext, write_bmns),
             ("bdotn" + args.ext, write_bdotn)]
    if args.harmonic_only:
        files += [("nlp.inp", write_nlp), ("dravik2.inp", write_dravik2)]
    write_files(args.dir, files, refuse)


def check_objective_at_zero(args, wm, bmns_target, bdotn_target, refuse):
    """tavorin3 refuses a problem whose objective at zero currents is not a
    finite number. It is evaluated here as tavorin3 evaluates it: from the
    values the files hold, in the same order of operations."""
    def as_written(v):
        return float(generated(v))

    total = 0.0
    for w, t in zip(wm, bmns_target):
        weighted = w * as_written(t)
        total += weighted * weighted
    bmns_resid2 = 1.0e12 * total
    total = 0.0
    bdotn_max = -sys.float_info.max
    for v in map(as_written, bdotn_target):
        total += v * v
        bdotn_max = max(bdotn_max, abs(v))
    bdotn_resid2 = 1.0e12 * total

    obj_f0 = args.w_bmns * bmns_resid2 + bdotn_max * args.w_bmax + args.w_bdotn * bdotn_resid2
    if math.isfinite(obj_f0):
        return
    terms = [("w_bmns", args.w_bmns, "bmns_resid2", bmns_resid2),
             ("w_bmax", args.w_bmax, "bdotn_max", bdotn_max),
             ("w_bdotn", args.w_bdotn, "bdotn_resid2", bdotn_resid2)]
    overflowing = [t for t in terms if not math.isfinite(t[1] * t[3])] or terms
    refuse("the weights make tavorin3's objective at zero currents overflow: " + ", ".join(
        "%s %s = %s * %s" % (weight, part, number(w), number(p))
        for weight, w, part, p in overflowing))


def write_files(folder, files, refuse):
    """Writes each (name, write) of `files` into `folder`: write(f) fills the
    file. Each is written under a hidden name first and given its own name
    once all are complete, so that a failed write leaves no file that looks
    complete; a name taken by a folder is refused before anything is
    written."""
    partial = []
    target = folder
    try:
        os.makedirs(folder, exist_ok=True)
        for name, _ in files:
            target = os.path.join(folder, name)
            if os.path.isdir(target):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
        for name, write in files:
            target = os.path.join(folder, name)
            written = os.path.join(folder, "." + name + ".partial")
            with open(written, "w") as f:
                partial.append((written, target))
                write(f)
        for written, target in partial:
            os.replace(written, target)
    except OSError as e:
        for written, _ in partial:
            if os.path.exists(written):
                os.remove(written)
        refuse("cannot write %s: %s" % (target, e.strerror or e))


class Parser(argparse.ArgumentParser):
    """Refuses bad options with one line on standard error, status 2."""

    def error(self, message):
        self.exit(2, "%s: error: %s\n" % (self.prog, message))


def check_options(args, refuse):
    """Refuses, before anything is built, every value that would give files
    that tavorin3, tavorin2 or tavorin refuse or do not read as asked."""
    if args.coils < 1:
        refuse("--coils must be at least 1")
    if args.harmonics < 10:
        refuse("--harmonics must be at least 10 (the island sum reads 10 islands)")
    if args.points and (args.points_theta < 1 or args.points_phi < 1):
        refuse("--points-theta and --points-phi must be at least 1")
    n_bmns, n_bdotn = 2 * args.harmonics, args.points * args.points_theta * args.points_phi
    values = problem_values(n_bmns, args.coils, n_bdotn)
    if values > MAX_PROBLEM_VALUES:
        refuse("n_bmns = %d, n_coils = %d, n_bdotn = %d: the problem needs %d values, more "
               "than the %d tavorin3 accepts" % (n_bmns, args.coils, n_bdotn, values,
                                                 MAX_PROBLEM_VALUES))
    for option, value in (("--w-bmns", args.w_bmns), ("--w-bmax", args.w_bmax),
                          ("--w-bdotn", args.w_bdotn)):
        if value is not None and not (0.0 <= value < math.inf):
            refuse("%s %s: a weight of the objective must be a finite number, zero or more"
                   % (option, number(value)))
    if not (0.0 <= args.cur_max < math.inf):
        refuse("--cur-max %s: the current limit must be a finite number, zero or more"
               % number(args.cur_max))
    if args.w_bmax is None:
        args.w_bmax = 1.0e6 if args.points else 0.0
    elif not args.points and args.w_bmax != 0:
        refuse("--w-bmax must be 0 with --points 0: the largest normal-field residual is "
               "taken over no points, and tavorin3 refuses any other weight for it")
    if len(args.ext) > EXT_LENGTH or args.ext != args.ext.rstrip(" "):
        refuse("--ext %r: tavorin3 takes an extension of at most %d characters, without "
               "trailing blanks" % (args.ext, EXT_LENGTH))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = Parser(description=__doc__.split("\n\n")[0],
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--dir", default=here, help="output folder (default: beside the script)")
    p.add_argument("--ext", default=".demo",
                   help="extension of the tavorin3 files, at most 16 characters (.demo)")
    p.add_argument("--coils", type=int, default=18, help="number of coils (18)")
    p.add_argument("--harmonics", type=int, default=len(HARMONICS),
                   help="number of resonant harmonics, two target entries each; at least "
                        "10, so that the island table is complete (10)")
    p.add_argument("--points", type=int, choices=(0, 1), default=1,
                   help="1: normal-field points on a grid (default); 0: none")
    p.add_argument("--points-theta", type=int, default=15, help="poloidal grid points (15)")
    p.add_argument("--points-phi", type=int, default=20, help="toroidal grid points (20)")
    p.add_argument("--w-bmns", type=float, default=1.0, help="weight of the harmonics (1)")
    p.add_argument("--w-bmax", type=float, default=None,
                   help="weight of the largest normal-field residual (1e6; 0 with --points "
                        "0, where there is no largest residual and tavorin3 takes no other "
                        "weight); 0 makes the problem a bounded least-squares problem")
    p.add_argument("--w-bdotn", type=float, default=0.05,
                   help="weight of the normal-field sum of squares (0.05)")
    p.add_argument("--cur-max", type=float, default=0.05,
                   help="bound on every current, in kA-turns (0.05)")
    p.add_argument("--seed", type=int, default=SEED, help="seed of the generator")
    p.add_argument("--harmonic-only", action="store_true",
                   help="also write nlp.inp and dravik2.inp for tavorin2 and tavorin")
    args = p.parse_args()
    check_options(args, p.error)
    make(args, p.error)


if __name__ == "__main__":
    main()
