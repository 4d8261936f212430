#!/usr/bin/env python3
"""What changed between two texts of scripts/compare/hs_logs.cpp, BASE and
NEW (the validation problems of two builds), solve by solve. Prints one
line, led by the word the caller acts on (and after "counts" a second line,
the changes in short):

  identical  the two texts are the same;
  counts     every solve that differs differs only in its counts of
             objective and constraint evaluations (obj_calls and con_calls
             of its first line): its code, objective, point, iteration
             counts, report and log are the same;
  different  a solve differs in anything else, or the two texts do not
             hold the same solves.

    hs_log_changes.py BASE_TEXT NEW_TEXT
"""
import re
import sys

# The evaluation counts in the first line of a solve.
COUNTS = re.compile(r", obj_calls (-?\d+), con_calls (-?\d+),")


class Solve:
    def __init__(self, line_number, header):
        self.line_number = line_number  # of its first line, from 1
        self.name = header[len("=== "):].split(":")[0]  # "HS006 analytic"
        self.lines = [header]

    def counts(self):
        """(obj_calls, con_calls) of its first line, or None."""
        m = COUNTS.search(self.lines[0])
        return (int(m.group(1)), int(m.group(2))) if m else None

    def without_counts(self):
        return [COUNTS.sub(", obj_calls -, con_calls -,", self.lines[0])] + self.lines[1:]


def solves(path):
    """The solves of a text: each from its "=== " line to the next."""
    result = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if line.startswith("=== "):
                result.append(Solve(number, line))
            elif result:
                result[-1].lines.append(line)
            else:  # text before the first solve: a solve of its own
                result.append(Solve(number, "=== (before the first solve):"))
                result[-1].lines = [line]
    return result


def change_range(changes):
    return "%+d to %+d" % (min(changes), max(changes))


def main(base_path, new_path):
    base, new = solves(base_path), solves(new_path)
    with open(new_path) as f:
        new_lines = sum(1 for _ in f)
    if [s.name for s in base] != [s.name for s in new]:
        k = next(k for k in range(max(len(base), len(new)))
                 if k >= min(len(base), len(new)) or base[k].name != new[k].name)
        print("different the two texts do not hold the same solves (%d in base, %d in new; "
              "solve %d is %s in base, %s in new)"
              % (len(base), len(new), k + 1, base[k].name if k < len(base) else "none",
                 new[k].name if k < len(new) else "none"))
        return
    results, counts = [], []
    for b, n in zip(base, new):
        if b.lines == n.lines:
            continue
        if b.without_counts() == n.without_counts() and b.counts() and n.counts():
            counts.append((n.counts()[0] - b.counts()[0], n.counts()[1] - b.counts()[1]))
        else:
            apart = next((k for k, (x, y) in enumerate(zip(b.without_counts(), n.without_counts()))
                          if x != y), min(len(b.lines), len(n.lines)))
            results.append((n.name, n.line_number + apart))

    counted = ""
    if counts:
        counted = ("%d differ in their evaluation counts alone (objective evaluations %s, "
                   "constraint evaluations %s)"
                   % (len(counts), change_range([c[0] for c in counts]),
                      change_range([c[1] for c in counts])))
    if results:
        print("different %d of %d solves differ in their results (code, objective, point, "
              "iterations, report or log; first: %s, line %d of the new text)%s"
              % (len(results), len(new), results[0][0], results[0][1],
                 "; " + counted.replace(" differ", " more differ", 1) if counted else ""))
    elif counts:
        print("counts %d solves, %d lines: %s; codes, objectives, points, iterations, reports "
              "and logs identical" % (len(new), new_lines, counted))
        print("the evaluation counts of %d of the %d validation solves" % (len(counts), len(new)))
    else:
        print("identical %d solves, %d lines" % (len(new), new_lines))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: hs_log_changes.py BASE_TEXT NEW_TEXT")
    main(sys.argv[1], sys.argv[2])
