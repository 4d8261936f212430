#!/usr/bin/env python3
"""Writes the sample coil-current problem for tavorin3 (extension ".demo").

The problem: 18 correction coils (three poloidal rows of six coils around
the torus) must cancel an error field given as 10 resonant harmonics (20
target entries, the cosine and sine component of each) and as the normal
field at 300 points of the plasma surface. Units: coil currents in kA-turns,
harmonics as normalised amplitudes B_mn/B0, normal field in tesla.

Everything comes from a fixed seed, so the files are the same on every run:
    python3 make_problem.py       # rewrites the three files beside the script
"""
import math
import random

EXT = ".demo"
rng = random.Random(20240611)

# Resonant harmonics (m, n) and their island-width factor xiotap (both
# components of a pair share m and xiotap).
HARMONICS = [(1, 1), (2, 1), (3, 2), (4, 3), (5, 3), (6, 4), (7, 5), (8, 5), (10, 7), (12, 8)]
N_COILS = 18
N_THETA, N_PHI = 15, 20          # normal-field points: 15 poloidal x 20 toroidal = 300
W_BMNS, W_BMAX, W_BDOTN = 1.0, 1.0e6, 0.05
CUR_MAX = 0.05                   # kA-turns (50 A-turns)

ROW_THETA = [-0.7, 0.0, 0.7]     # poloidal angle of each coil row (outboard side)
coil_theta = [ROW_THETA[i // 6] for i in range(N_COILS)]
coil_phi = [2.0 * math.pi * (i % 6) / 6.0 + 0.1 * (i // 6) for i in range(N_COILS)]
coil_labels = ["%s_%d" % (("lower", "mid", "upper")[i // 6], i % 6 + 1) for i in range(N_COILS)]

m_list, xiotap, wm, labels = [], [], [], []
for (m, n) in HARMONICS:
    x = round(rng.uniform(0.15, 0.6), 3)
    for part in ("cos", "sin"):
        m_list.append(m)
        xiotap.append(x)
        wm.append(1.0 if m <= 4 else 0.5)
        labels.append("m%dn%d_%s" % (m, n, part))

# Harmonic target: error-field amplitudes of order 1e-4.
bmns_target = []
for (m, n) in HARMONICS:
    amp = 1.5e-4 * math.exp(-0.12 * (m - 1)) * rng.uniform(0.5, 1.5)
    phase = rng.uniform(0.0, 2.0 * math.pi)
    bmns_target += [amp * math.cos(phase), amp * math.sin(phase)]

# Harmonic response of each coil per kA-turn: 1e-5 .. 1e-3, falling with m.
bmns_coils = []
for i in range(N_COILS):
    col = []
    for (m, n) in HARMONICS:
        amp = 8.0e-4 * math.exp(-0.35 * (m - 1)) * rng.uniform(0.7, 1.3)
        angle = n * coil_phi[i] - m * coil_theta[i]
        col += [amp * math.cos(angle), amp * math.sin(angle)]
    bmns_coils.append(col)

# Normal-field points and the coils' responses there (tesla per kA-turn):
# a bump of about 1e-3 under the coil over a background of about 1e-5.
points = [(2.0 * math.pi * j / N_THETA - math.pi, 2.0 * math.pi * k / N_PHI)
          for k in range(N_PHI) for j in range(N_THETA)]


def wrapped(a):
    return (a + math.pi) % (2.0 * math.pi) - math.pi


bdotn_coils = []
for i in range(N_COILS):
    col = []
    for (theta, phi) in points:
        d2 = (wrapped(theta - coil_theta[i]) / 0.5) ** 2 + (wrapped(phi - coil_phi[i]) / 0.45) ** 2
        col.append(1.0e-3 * math.exp(-d2) + 1.0e-5 * math.cos(theta + phi - coil_phi[i]))
    bdotn_coils.append(col)

# The error field at the points (tesla), of order 1e-4.
bdotn_target = [1.0e-4 * (math.cos(theta - phi) + 0.5 * math.sin(2.0 * theta - phi))
                + rng.gauss(0.0, 1.0e-5) for (theta, phi) in points]


def lines_of(values, per_line=6):
    text = ["%.6e" % v for v in values]
    return "\n".join(" ".join(text[k:k + per_line]) for k in range(0, len(text), per_line))


with open("tavorin3.inp" + EXT, "w") as f:
    f.write("%d %d %d\n" % (len(m_list), N_COILS, len(points)))
    f.write("%g %g %g %g\n" % (W_BMNS, W_BMAX, W_BDOTN, CUR_MAX))
    f.write(" ".join(str(m) for m in m_list) + "\n")
    f.write(" ".join("%g" % w for w in wm) + "\n")
    f.write(" ".join("%g" % x for x in xiotap) + "\n")
    f.write(" ".join(labels) + "\n")

with open("bmns" + EXT, "w") as f:
    f.write("'error field' " + lines_of(bmns_target) + "\n")
    for i in range(N_COILS):
        f.write(coil_labels[i] + " " + lines_of(bmns_coils[i]) + "\n")

with open("bdotn" + EXT, "w") as f:
    f.write("normal field of the error field at %d points (T)\n" % len(points))
    f.write(lines_of(bdotn_target) + "\n")
    for i in range(N_COILS):
        f.write("coil %s: normal field per kA-turn (T)\n" % coil_labels[i])
        f.write(lines_of(bdotn_coils[i]) + "\n")
