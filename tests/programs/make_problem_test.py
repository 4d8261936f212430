"""The example generator (examples/tavorin3/make_problem.py): with its
defaults it writes the shipped sample files byte for byte, and with the
options of examples/tavorin2 the harmonic-only sample; with sizes given
it writes files that tavorin3 reads to the Initial report an independent
evaluation expects, and tavorin2's two files hold the same harmonic data.
The weights and the bound it is given are written as text that reads back
as the same doubles, and every value that tavorin3 would refuse is refused
before any file is written.

    python3 make_problem_test.py TAVORIN3_BINARY
"""
import math
import os
import re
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


# A real as the programs' free-form reader takes it: a sign, digits with an
# optional point, an optional exponent (E, D or Q, or its sign alone).
FREE_FORM_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([EeDdQq][+-]?\d+|[+-]\d+)?")


def read_real(item):
    """The double the programs read from `item`."""
    if not FREE_FORM_REAL.fullmatch(item):
        raise ValueError("not a real of the programs' free form: %r" % item)
    return float(re.sub(r"[DdQq]", "e", item))


def objective_at_zero(folder, ext, weights=None):
    """obj_f0 of the tavorin3 problem in `folder`, computed from its files by
    its definition: w_bmns bmns_resid2 + w_bmax bdotn_max + w_bdotn
    bdotn_resid2, the residuals at zero currents being the targets. The
    weights are those of the file unless given."""
    main = reads(os.path.join(folder, "tavorin3.inp" + ext))
    n_bmns, n_bdotn = int(main[0][0]), int(main[0][2])
    w_bmns, w_bmax, w_bdotn = weights or (read_real(v) for v in main[1][:3])
    wm = [read_real(v) for v in main[3]]
    bmns_items = shlex.split(" ".join(text(os.path.join(folder, "bmns" + ext)).split("\n")))
    target = [read_real(v) for v in bmns_items[1:1 + n_bmns]]
    bdotn = text(os.path.join(folder, "bdotn" + ext)).split("\n")
    field = [read_real(v) for v in " ".join(bdotn[1:]).split()[:n_bdotn]]
    bmns_resid2 = 1e12 * sum((w * t) * (w * t) for w, t in zip(wm, target))
    bdotn_resid2 = 1e12 * sum(v * v for v in field)
    bdotn_max = max([abs(v) for v in field], default=-sys.float_info.max)
    return w_bmns * bmns_resid2 + w_bmax * bdotn_max + w_bdotn * bdotn_resid2


def report_value(out, label):
    """The value of the report line `label` = value (the first such line)."""
    line = next(l for l in out.split("\n") if l.strip().startswith(label))
    return float(line.split("=")[1])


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
        # over no points: --points 0 writes 0 unless told otherwise.
        generate(self.dir, "--ext", ".p", "--points", "0")
        main = reads(os.path.join(self.dir, "tavorin3.inp.p"))
        self.assertEqual(main[0][2], "0")
        self.assertEqual(main[1], ["1", "0", "0.05", "0.05"])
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
        self.assertAlmostEqual(report_value(out, "obj_f0") / objective_at_zero(self.dir, ".t"),
                               1.0, places=12)



def options(weights, cur_max):
    """The options that give these weights (w_bmns, w_bmax, w_bdotn) and
    this bound, as the shortest text of each double."""
    names = ("--w-bmns", "--w-bmax", "--w-bdotn", "--cur-max")
    args = []
    for name, value in zip(names, list(weights) + [cur_max]):
        args += [name, repr(value)]
    return args


class GivenValues(unittest.TestCase):
    """The weights and the bound are the problem asked for, or no problem."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_weights_and_bound_read_back_as_the_doubles_given(self):
        cases = [
            # name, (w_bmns, w_bmax, w_bdotn), cur_max
            ("seven digits and more", (1.0, 1234567.0, 0.0123456789), 0.123456789),
            ("seventeen digits", (0.30000000000000004, 1e6 + 2 ** -33, 0.1 + 2 ** -56),
             0.012345678901234568),
            ("extremes", (5e-324, 1e-05, 1e+16), 1.7976931348623157e+308),
            ("zeros", (0.0, 0.0, 0.0), 0.0),
        ]
        for name, weights, cur_max in cases:
            with self.subTest(name):
                folder = os.path.join(self.dir, name.replace(" ", "_"))
                generate(folder, "--ext", ".g", "--harmonic-only", *options(weights, cur_max))
                line2 = reads(os.path.join(folder, "tavorin3.inp.g"))[1]
                self.assertEqual([read_real(v) for v in line2], list(weights) + [cur_max])
                nlp_line1 = reads(os.path.join(folder, "nlp.inp"))[0]
                self.assertEqual(read_real(nlp_line1[2]), cur_max)

    def test_tavorin3_solves_the_problem_asked_for(self):
        if TAVORIN3 is None:
            self.skipTest("no tavorin3 binary given")
        # Weights and a bound that six digits would change; the bound is
        # tight enough to hold currents on it, so that the largest current of
        # the solution is the bound as tavorin3 read it.
        weights, cur_max = (1.0, 1234567.0, 0.0123456789), 0.012345678901234568
        generate(self.dir, "--ext", ".g", *options(weights, cur_max))
        run = subprocess.run([TAVORIN3, ".g"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        initial, solution = run.stdout.split("***** Solution *****")
        self.assertAlmostEqual(report_value(initial, "obj_f0")
                               / objective_at_zero(self.dir, ".g", weights), 1.0, places=15)
        self.assertEqual(report_value(solution, "Max Current"), cur_max)

    def test_refuses_before_writing_what_tavorin3_would_refuse(self):
        cases = [
            # options, what the message says
            (["--w-bdotn", "-1"], "--w-bdotn -1: a weight of the objective must be a finite "
                                  "number, zero or more"),
            (["--w-bmns=-1e-300"], "--w-bmns -1e-300: a weight"),
            (["--w-bmax", "inf"], "--w-bmax inf: a weight"),
            (["--w-bmns", "nan"], "--w-bmns nan: a weight"),
            (["--cur-max", "-0.1"], "--cur-max -0.1: the current limit must be a finite "
                                    "number, zero or more"),
            (["--cur-max", "1e309"], "--cur-max inf: the current limit"),
            (["--cur-max", "nan"], "--cur-max nan: the current limit"),
            (["--points", "0", "--w-bmax", "1e6"], "--w-bmax must be 0 with --points 0"),
            (["--w-bmns", "1e305"], "the weights make tavorin3's objective at zero currents "
                                    "overflow: w_bmns bmns_resid2 = 1e+305 * "),
            (["--w-bdotn", "1e303", "--w-bmax", "1e308"],
             "overflow: w_bdotn bdotn_resid2 = 1e+303 * "),
            (["--coils", "0"], "--coils must be at least 1"),
            (["--harmonics", "9"], "--harmonics must be at least 10"),
            (["--points-phi", "0"], "--points-theta and --points-phi must be at least 1"),
            (["--coils", "20000", "--harmonics", "7000"],
             "n_bmns = 14000, n_coils = 20000, n_bdotn = 300: the problem needs 286382600 "
             "values, more than the 268435456 tavorin3 accepts"),
            (["--ext", "." + "x" * 16], "--ext '.xxxxxxxxxxxxxxxx': tavorin3 takes an "
                                        "extension of at most 16 characters"),
            (["--ext", ".x "], "without trailing blanks"),
            (["--coils", "many"], "argument --coils: invalid int value: 'many'"),
        ]
        for args, message in cases:
            with self.subTest(" ".join(args)):
                folder = os.path.join(self.dir, "out")
                run = subprocess.run([sys.executable, GENERATOR, "--dir", folder] + args,
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertTrue(run.stderr.startswith("make_problem.py: error: "), run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertFalse(os.path.exists(folder))

    def test_a_failed_write_leaves_no_file(self):
        # The folder is a file: nothing can be written, and the refusal
        # says where.
        folder = os.path.join(self.dir, "taken")
        open(folder, "w").close()
        run = subprocess.run([sys.executable, GENERATOR, "--dir", folder],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        self.assertIn("cannot write " + folder, run.stderr)
        # A folder in the place of bdotn, or of the file bdotn is written to
        # first: the files written before it are not left, under any name.
        os.remove(folder)
        for obstacle in ("bdotn.demo", ".bdotn.demo.partial"):
            with self.subTest(obstacle):
                os.makedirs(os.path.join(folder, obstacle))
                run = subprocess.run([sys.executable, GENERATOR, "--dir", folder],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn("cannot write " + os.path.join(folder, "bdotn.demo"),
                              run.stderr)
                self.assertEqual(os.listdir(folder), [obstacle])
                os.rmdir(os.path.join(folder, obstacle))

    def test_the_overflow_limit_is_tavorin3s(self):
        if TAVORIN3 is None:
            self.skipTest("no tavorin3 binary given")
        # With w_bmax and w_bdotn 0 the objective at zero currents is
        # w_bmns bmns_resid2: the largest w_bmns that keeps it finite is
        # written, the next double is refused, and tavorin3 agrees on both.
        generate(self.dir, "--ext", ".z")
        bmns_resid2 = objective_at_zero(self.dir, ".z", (1.0, 0.0, 0.0))
        largest = sys.float_info.max / bmns_resid2
        while math.isinf(largest * bmns_resid2):
            largest = math.nextafter(largest, 0.0)
        while math.isfinite(math.nextafter(largest, math.inf) * bmns_resid2):
            largest = math.nextafter(largest, math.inf)
        beyond = math.nextafter(largest, math.inf)

        generate(self.dir, "--ext", ".z", *options((largest, 0.0, 0.0), 0.05))
        run = subprocess.run([TAVORIN3, ".z"], cwd=self.dir, capture_output=True, text=True)
        self.assertIn("***** Initial *****", run.stdout)

        refused = subprocess.run([sys.executable, GENERATOR, "--dir", self.dir, "--ext", ".y"]
                                 + options((beyond, 0.0, 0.0), 0.05),
                                 capture_output=True, text=True)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("w_bmns bmns_resid2 = %r * " % beyond, refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "tavorin3.inp.y")))
        # The same files with the refused weight: tavorin3 refuses them too.
        path = os.path.join(self.dir, "tavorin3.inp.z")
        lines = text(path).split("\n")
        lines[1] = " ".join([repr(beyond)] + lines[1].split()[1:])
        with open(path, "w") as f:
            f.write("\n".join(lines))
        run = subprocess.run([TAVORIN3, ".z"], cwd=self.dir, capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertNotIn("***** Initial *****", run.stdout)
        self.assertIn("obj_f0 = inf", run.stdout + run.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        TAVORIN3 = os.path.abspath(sys.argv.pop(1))
    unittest.main()
