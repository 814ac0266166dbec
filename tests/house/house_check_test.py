#!/usr/bin/env python3
"""The house check on small trees written for each case: what it must find,
and what it must let pass."""

import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from house_test import check  # noqa: E402


def tree(test, files):
    root = Path(tempfile.mkdtemp(prefix="house_"))
    test.addCleanup(shutil.rmtree, root)
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root


class HouseCheck(unittest.TestCase):
    cases = [
        # (what, files, the problem's words, or None for a clean house)
        ("arrows down only",
         {"src/platform/a.h": "", "src/input/b.h": '#include "platform/a.h"\n',
          "src/panelpick/main.cpp": '#include "input/b.h"\n#include "panelrank/r.h"\n',
          "src/panelrank/r.h": '#include <vector>\n#include "input/b.h"\n',
          "web/src/w.cpp": '#include "panelpick/p.h"\n', "src/panelpick/p.h": ""},
         None),
        ("an arrow up",
         {"src/input/b.cpp": '\n#include "engine/e.h"\n', "src/engine/e.h": ""},
         ['src/input/b.cpp line 2: room input (floor 1) includes "engine/e.h" of room engine (floor 2)']),
        ("an arrow across one floor",
         {"src/panelconvert/main.cpp": '#include "panelrank/r.h"\n', "src/panelrank/r.h": ""},
         ["src/panelconvert/main.cpp line 1: room panelconvert (floor 6)"]),
        ("a driver included from below",
         {"src/results/x.cpp": '#include "panelpick/p.h"\n', "src/panelpick/p.h": ""},
         ["src/results/x.cpp line 1: room results"]),
        ("the engine's state seen from a driver",
         {"src/panelrank/r.cpp": '#include "engine/engine.h"\n#include "engine/engine_state.h"\n',
          "src/engine/engine.h": "", "src/engine/engine_state.h": '#include "engine/engine.h"\n'},
         ['src/panelrank/r.cpp line 2: room panelrank includes "engine/engine_state.h", which room engine keeps']),
        ("a room on no floor",
         {"src/extra/x.h": ""},
         ["src/extra/x.h: room 'extra' is on no floor"]),
        ("a file that is not there",
         {"src/input/b.cpp": '#include "input/gone.h"\n'},
         ['src/input/b.cpp line 1: includes "input/gone.h", which is no file']),
        ("a cycle inside one room",
         {"src/engine/a.h": '#include "engine/b.h"\n',
          "src/engine/b.h": '#pragma once\n#include "engine/c.h"\n',
          "src/engine/c.h": '#include "engine/a.h"\n'},
         ["include cycle: src/engine/a.h line 1 includes src/engine/b.h; "
          "src/engine/b.h line 2 includes src/engine/c.h; src/engine/c.h line 1 includes src/engine/a.h"]),
        ("a file that includes itself",
         {"src/input/a.h": '#include "a.h"\n'},
         ["include cycle: src/input/a.h line 1 includes src/input/a.h"]),
    ]

    def test_cases(self):
        for what, files, expected in self.cases:
            with self.subTest(what):
                _, problems = check(tree(self, files))
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), len(expected), problems)
                    for problem, words in zip(problems, expected):
                        self.assertIn(words, problem)

    def test_drawing_names_each_arrow_once_with_its_count(self):
        drawing, _ = check(tree(self, {"src/platform/a.h": "", "src/platform/b.h": "",
                                 "src/input/x.cpp": '#include "platform/a.h"\n#include "platform/b.h"\n'}))
        self.assertIn("  floor 1  input         -> platform (2)", drawing)
        self.assertIn("  floor 0  platform      -> nothing", drawing)


if __name__ == "__main__":
    unittest.main()
