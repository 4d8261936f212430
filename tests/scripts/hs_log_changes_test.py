"""scripts/compare/hs_log_changes.py: a change of the evaluation counts
alone is told from a change of results, wherever in a solve the change
lies, and a text that does not hold the same solves is a change of
results.

    python3 hs_log_changes_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "compare", "hs_log_changes.py")

# Two solves as scripts/compare/hs_logs.cpp writes them.
BASE = """=== HS001 analytic: code 0, obj_f 0x1.3f1992e1bb3c8p-54, obj_calls 22, con_calls 0, major 18, minor 21
x(1) = 0x1.0000000000001p+0
report: Exit code 0
    1    2 1.0E+00   4.0E+00
=== HS006 differences: code 0, obj_f 0x1.16daed407e10ap-48, obj_calls 63, con_calls 77, major 13, minor 14
x(1) = 0x1p+0
x(2) = 0x1p+0
report: Exit code 0
    1    1 3.9E-02   4.740259E+02
"""


def changed(text, old, new, count=1):
    assert old in text
    return text.replace(old, new, count)


class HsLogChanges(unittest.TestCase):
    def classify(self, base, new):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, text in (("base", base), ("new", new)):
                paths.append(os.path.join(folder, name))
                with open(paths[-1], "w") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, SCRIPT] + paths, capture_output=True,
                                 text=True, check=True)
        return run.stdout.split("\n")

    def test_identical(self):
        self.assertEqual(self.classify(BASE, BASE)[0], "identical 2 solves, 9 lines")

    def test_counts_alone(self):
        new = changed(BASE, "obj_calls 22, con_calls 0", "obj_calls 23, con_calls 0")
        new = changed(new, "obj_calls 63, con_calls 77", "obj_calls 71, con_calls 96")
        lines = self.classify(BASE, new)
        self.assertEqual(lines[0], "counts 2 solves, 9 lines: 2 differ in their evaluation "
                                   "counts alone (objective evaluations +1 to +8, constraint "
                                   "evaluations +0 to +19); codes, objectives, points, "
                                   "iterations, reports and logs identical")
        self.assertEqual(lines[1], "the evaluation counts of 2 of the 2 validation solves")

    def test_results(self):
        # A change anywhere but in the two counts is a change of results,
        # also where the counts of the same solve change as well.
        cases = [
            ("code", "code 0, obj_f 0x1.16", "code 101, obj_f 0x1.16", 5),
            ("objective", "0x1.16daed407e10ap-48", "0x1.16daed407e10bp-48", 5),
            ("iterations", "major 13", "major 14", 5),
            ("point", "x(2) = 0x1p+0", "x(2) = -0x1p+0", 7),
            ("log", "4.740259E+02", "4.740258E+02", 9),
            ("counts and log", "obj_calls 63, con_calls 77, major 13, minor 14\nx(1) = 0x1p+0",
             "obj_calls 64, con_calls 77, major 13, minor 14\nx(1) = 0x1p-1", 6),
            ("a line more", "report: Exit code 0\n    1    1",
             "report: Exit code 0\nreport: more\n    1    1", 9),
        ]
        for name, old, new, line in cases:
            with self.subTest(name):
                self.assertEqual(self.classify(BASE, changed(BASE, old, new))[0],
                                 "different 1 of 2 solves differ in their results (code, "
                                 "objective, point, iterations, report or log; first: HS006 "
                                 "differences, line %d of the new text)" % line)

    def test_results_and_counts_are_told_apart(self):
        new = changed(BASE, "obj_calls 22", "obj_calls 20")
        new = changed(new, "major 13", "major 12")
        self.assertEqual(self.classify(BASE, new)[0],
                         "different 1 of 2 solves differ in their results (code, objective, "
                         "point, iterations, report or log; first: HS006 differences, line 5 "
                         "of the new text); 1 more differ in their evaluation counts alone "
                         "(objective evaluations -2 to -2, constraint evaluations +0 to +0)")

    def test_not_the_same_solves(self):
        second = BASE.index("=== HS006")
        cases = [
            ("a solve missing", BASE[:second], "(2 in base, 1 in new; solve 2 is HS006 "
                                               "differences in base, none in new)"),
            ("another solve", changed(BASE, "HS006", "HS007"),
             "(2 in base, 2 in new; solve 2 is HS006 differences in base, HS007 differences "
             "in new)"),
            ("nothing", "", "(2 in base, 0 in new; solve 1 is HS001 analytic in base, none "
                            "in new)"),
        ]
        for name, new, detail in cases:
            with self.subTest(name):
                self.assertEqual(self.classify(BASE, new)[0],
                                 "different the two texts do not hold the same solves " + detail)


if __name__ == "__main__":
    unittest.main()
