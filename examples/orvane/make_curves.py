#!/usr/bin/env python3
"""Writes a sample input for orvane: three closed curve families.

Eighteen closed curves of 401 points each (the last point repeats the
first), in the order orvane consumes them: six curves of family A, six of
B, six of C. Each point is one line "x y z" in metres. The curves are
built from the fixed parameters below, so the output is the same on every
run.

  A  modular coils: poloidal loops around a torus, each at its own
     toroidal angle, with a small toroidal wiggle.
  B  saddle coils: rounded rectangles on a torus of larger minor radius,
     centred at six poloidal angles.
  C  ring coils: horizontal loops above and below the mid-plane, with a
     slight three-fold shaping of the radius.

Usage: make_curves.py [output file]   (default: curves.txt beside this script)
"""

import math
import os
import sys

POINTS = 401          # points per curve, the last equal to the first
MAJOR_RADIUS = 1.40   # torus major radius (m)

# Family A: minor radius, toroidal angles of the six loops (deg), wiggle (rad).
A_MINOR_RADIUS = 0.32
A_TOROIDAL_DEG = [5.0, 15.0, 25.0, 35.0, 45.0, 55.0]
A_WIGGLE = 0.06

# Family B: minor radius, centre toroidal angle (deg), poloidal centres (deg),
# half widths (deg) and corner rounding exponent.
B_MINOR_RADIUS = 0.36
B_TOROIDAL_DEG = 30.0
B_POLOIDAL_DEG = [0.0, 60.0, 120.0, 180.0, 240.0, 300.0]
B_HALF_POLOIDAL_DEG = 20.0
B_HALF_TOROIDAL_DEG = 12.0
B_ROUNDING = 0.3

# Family C: (radius, height) of the six rings (m) and the shaping amplitude.
C_RINGS = [(2.20, 0.90), (2.20, -0.90), (2.60, 0.50),
           (2.60, -0.50), (0.70, 1.00), (0.70, -1.00)]
C_SHAPING = 0.05


def parameter(i):
    """Curve parameter of point i (0 ... POINTS-1); the last point closes the curve."""
    return 2.0 * math.pi * (i % (POINTS - 1)) / (POINTS - 1)


def on_torus(minor_radius, theta, phi):
    """Point at poloidal angle theta and toroidal angle phi on the torus."""
    r = MAJOR_RADIUS + minor_radius * math.cos(theta)
    return (r * math.cos(phi), r * math.sin(phi), minor_radius * math.sin(theta))


def rounded(value):
    """sign(value) |value|^B_ROUNDING: flattens a circle into a rounded rectangle."""
    return math.copysign(abs(value) ** B_ROUNDING, value)


def family_a():
    for phi_deg in A_TOROIDAL_DEG:
        phi0 = math.radians(phi_deg)
        yield [on_torus(A_MINOR_RADIUS, u, phi0 + A_WIGGLE * math.sin(u))
               for u in map(parameter, range(POINTS))]


def family_b():
    phi0 = math.radians(B_TOROIDAL_DEG)
    for theta_deg in B_POLOIDAL_DEG:
        theta0 = math.radians(theta_deg)
        yield [on_torus(B_MINOR_RADIUS,
                        theta0 + math.radians(B_HALF_POLOIDAL_DEG) * rounded(math.cos(u)),
                        phi0 + math.radians(B_HALF_TOROIDAL_DEG) * rounded(math.sin(u)))
               for u in map(parameter, range(POINTS))]


def family_c():
    for radius, height in C_RINGS:
        curve = []
        for u in map(parameter, range(POINTS)):
            r = radius * (1.0 + C_SHAPING * math.cos(3.0 * u))
            curve.append((r * math.cos(u), r * math.sin(u), height))
        yield curve


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "curves.txt")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        for family in (family_a, family_b, family_c):
            for curve in family():
                for x, y, z in curve:
                    # Round first so that a tiny negative value is not written as -0.000000.
                    out.write("%.6f %.6f %.6f\n" % tuple(round(v, 6) + 0.0 for v in (x, y, z)))


if __name__ == "__main__":
    main()
