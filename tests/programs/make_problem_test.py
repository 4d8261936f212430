"""The example generator (examples/tavorin3/make_problem.py): with its
defaults it writes the shipped sample files byte for byte, and with the
options of examples/tavorin2 the harmonic-only sample; with sizes given
it writes files that tavorin3 reads to the Initial report an independent
evaluation expects, and tavorin2's two files hold the same harmonic data.

    python3 make_problem_test.py TAVORIN3_BINARY
"""
import math
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples", "tavorin3")
GENERATOR = os.path.join(EXAMPLES, "make_problem.py")
TAVORIN3 = None


def generate(folder, *args):
    subprocess.run([sys.executable, GENERATOR, "--dir", folder] + list(args), check=True)


def text(path):
    with open(path) as f:
        return f.read()


def reads(path):
    """The items of each line of a file (quoted items kept whole)."""
    return [shlex.split(line) for line in text(path).split("\n")]


class MakeProblem(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_defaults_reproduce_the_sample(self):
        generate(self.dir)
        for name in ("tavorin3.inp.demo", "bmns.demo", "bdotn.demo"):
            with open(os.path.join(EXAMPLES, name), "rb") as shipped, \
                    open(os.path.join(self.dir, name), "rb") as written:
                self.assertEqual(shipped.read(), written.read(), name)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "nlp.inp")))

    def test_the_tavorin2_sample_is_the_harmonic_part_with_its_own_limit(self):
        # The command of examples/tavorin2/README.md.
        generate(self.dir, "--points", "0", "--cur-max", "0.5", "--harmonic-only")
        for name in ("nlp.inp", "dravik2.inp"):
            with open(os.path.join(EXAMPLES, "..", "tavorin2", name), "rb") as shipped, \
                    open(os.path.join(self.dir, name), "rb") as written:
                self.assertEqual(shipped.read(), written.read(), name)

    def test_sizes_without_points_and_the_harmonic_only_files(self):
        generate(self.dir, "--ext", ".t", "--coils", "16", "--harmonics", "12", "--points", "0",
                 "--w-bmax", "0", "--cur-max", "0.25", "--harmonic-only")
        main = reads(os.path.join(self.dir, "tavorin3.inp.t"))
        self.assertEqual(main[0], ["24", "16", "0"])
        self.assertEqual(main[1], ["1", "0", "0.05", "0.25"])
        self.assertEqual(len(main[5]), 24)
        # bdotn: a heading, the empty target line, then per coil a heading
        # and an empty line.
        bdotn = reads(os.path.join(self.dir, "bdotn.t"))
        self.assertEqual(len(bdotn), 2 + 2 * 16 + 1)
        self.assertTrue(all(bdotn[k] == [] for k in range(1, 2 + 2 * 16, 2)))

        # nlp.inp and dravik2.inp hold the coils and the target of the bmns
        # file, in their own layout.
        bmns = text(os.path.join(self.dir, "bmns.t")).split("\n")
        nlp = text(os.path.join(self.dir, "nlp.inp")).split("\n")
        dravik = text(os.path.join(self.dir, "dravik2.inp")).split("\n")
        self.assertEqual(nlp[0].split(), ["24", "16", "0.25"])
        self.assertEqual(nlp[1].split(), main[5])
        lines = math.ceil(24 / 6)  # lines of one list of 24 values, six to a line
        self.assertEqual(nlp[2:2 + 16 * lines], bmns[lines:lines + 16 * lines])
        self.assertEqual(dravik[:lines], bmns[:lines])
        self.assertEqual(dravik[lines].split(), main[2])
        self.assertEqual(dravik[lines + 1].split(), main[4])

    def test_without_points_the_largest_residual_has_weight_0(self):
        # tavorin3 refuses a weight other than 0 for a largest residual taken
        # over no points: --points 0 writes 0 unless told otherwise, and
        # refuses another weight.
        generate(self.dir, "--ext", ".p", "--points", "0")
        main = reads(os.path.join(self.dir, "tavorin3.inp.p"))
        self.assertEqual(main[0][2], "0")
        self.assertEqual(main[1], ["1", "0", "0.05", "0.05"])
        refused = subprocess.run([sys.executable, GENERATOR, "--dir", self.dir, "--ext", ".q",
                                  "--points", "0", "--w-bmax", "1e6"],
                                 capture_output=True, text=True)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--w-bmax must be 0 with --points 0", refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "tavorin3.inp.q")))
        if TAVORIN3 is not None:
            run = subprocess.run([TAVORIN3, ".p"], cwd=self.dir, capture_output=True, text=True)
            self.assertEqual(run.stderr, "")
            self.assertEqual(run.returncode, 0)
            self.assertIn("***** Solution *****", run.stdout)

    def test_tavorin3_reads_a_sized_problem(self):
        if TAVORIN3 is None:
            self.skipTest("no tavorin3 binary given")
        generate(self.dir, "--ext", ".t", "--coils", "50", "--harmonics", "38",
                 "--points-theta", "4", "--points-phi", "5", "--w-bmax", "0")
        out = subprocess.run([TAVORIN3, ".t"], cwd=self.dir, capture_output=True,
                             text=True).stdout
        self.assertIn("***** Initial *****", out)
        # The objective at zero currents from the files: the weighted
        # harmonic target and the normal field of the error field.
        main = reads(os.path.join(self.dir, "tavorin3.inp.t"))
        w_bmns, w_bmax, w_bdotn = (float(v) for v in main[1][:3])
        wm = [float(v) for v in main[3]]
        bmns_items = " ".join(text(os.path.join(self.dir, "bmns.t")).split("\n"))
        target = [float(v) for v in shlex.split(bmns_items)[1:1 + 76]]
        bdotn = text(os.path.join(self.dir, "bdotn.t")).split("\n")
        field = [float(v) for v in " ".join(bdotn[1:5]).split()][:20]
        expected = (w_bmns * 1e12 * sum((w * t) ** 2 for w, t in zip(wm, target))
                    + w_bdotn * 1e12 * sum(v * v for v in field) + w_bmax * max(map(abs, field)))
        line = next(l for l in out.split("\n") if l.strip().startswith("obj_f0"))
        self.assertAlmostEqual(float(line.split("=")[1]) / expected, 1.0, places=12)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        TAVORIN3 = os.path.abspath(sys.argv.pop(1))
    unittest.main()
