#!/usr/bin/env python3
"""Draws the house from the quoted includes of src/ and web/src/: each room a
folder, each floor a set of rooms that may include only rooms on floors below
it (and their own files). Prints the floors with the arrows that leave each
room, then fails on an arrow that runs to the same or a higher floor, an
include of a file that does not exist, a room no floor names, a header a
room keeps for itself included from another, or a cycle of includes between
files, naming the file and the line.

Usage: house_test.py SOURCE_DIR"""

import re
import sys
from pathlib import Path

# Lowest first. The web build is a driver of its own, on top of panelpick,
# whose count it runs; panelpick ranks its candidates with panelrank's code.
FLOORS = [
    ["platform"],
    ["input"],
    ["engine"],
    ["sources"],
    ["results"],
    ["picture"],
    ["panelrank", "panelconvert"],
    ["panelpick"],
    ["web"],
]

# Headers a room keeps for its own files: the rooms above go through its door.
INNER = {
    "engine": {"engine_state.h", "stages.h", "row_table.h"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def room_of(path: Path, root: Path) -> str:
    parts = path.relative_to(root).parts
    return "web" if parts[0] == "web" else parts[1]


def read_includes(root: Path):
    """Every source file under src/ and web/src/, with its quoted includes as
    (line number, file included)."""
    files = {}
    for top in (root / "src", root / "web" / "src"):
        for path in sorted(top.rglob("*")):
            if path.suffix in (".h", ".cpp"):
                lines = path.read_text(encoding="utf-8").splitlines()
                files[path] = [(n, m.group(1)) for n, text in enumerate(lines, 1)
                               if (m := INCLUDE.match(text))]
    return files


def resolve(name: str, including: Path, root: Path):
    # The build adds src/ to the include path; a name without a folder is
    # beside the file that includes it.
    for candidate in (root / "src" / name, including.parent / name):
        if candidate.is_file():
            return candidate.resolve()
    return None


def find_cycle(edges):
    """A cycle in the include graph as the list of its (file, line, included)
    arrows, or None. Iterative depth-first search with three colours."""
    state = {}
    for start in sorted(edges):
        if start in state:
            continue
        state[start] = "open"
        stack = [(start, iter(edges[start]))]
        path = []
        while stack:
            node, arrows = stack[-1]
            arrow = next(arrows, None)
            if arrow is None:
                state[node] = "done"
                stack.pop()
                if path:
                    path.pop()
                continue
            line, target = arrow
            if state.get(target) == "open":
                path.append((node, line, target))
                first = next(i for i, (f, _, _) in enumerate(path) if f == target)
                return path[first:]
            if target not in state:
                state[target] = "open"
                path.append((node, line, target))
                stack.append((target, iter(edges.get(target, []))))
    return None


def check(root: Path):
    """The drawing of the house under root, as lines, and what is wrong in it."""
    floor_of = {room: n for n, rooms in enumerate(FLOORS) for room in rooms}
    files = read_includes(root)
    problems = []
    edges = {}
    arrows = {}  # (from room, to room) -> count
    for path, includes in files.items():
        here = path.resolve()
        rel = path.relative_to(root)
        room = room_of(path, root)
        if room not in floor_of:
            problems.append(f"{rel}: room '{room}' is on no floor")
            continue
        edges.setdefault(here, [])
        for line, name in includes:
            target = resolve(name, path, root)
            if target is None:
                problems.append(f'{rel} line {line}: includes "{name}", which is no file of src/ or beside it')
                continue
            edges[here].append((line, target))
            to_room = room_of(target, root)
            if to_room == room:
                continue
            arrows[(room, to_room)] = arrows.get((room, to_room), 0) + 1
            if target.name in INNER.get(to_room, ()):
                problems.append(f'{rel} line {line}: room {room} includes "{name}", which room {to_room} '
                                "keeps for its own files")
            if to_room not in floor_of or floor_of[to_room] >= floor_of[room]:
                problems.append(f'{rel} line {line}: room {room} (floor {floor_of[room]}) includes "{name}" '
                                f"of room {to_room} (floor {floor_of.get(to_room, '?')}), "
                                "which is not below it")

    drawing = ["The house, top floor first (each room: the rooms it includes, with the count of includes):"]
    for n in reversed(range(len(FLOORS))):
        for room in FLOORS[n]:
            below = sorted((to for (fr, to) in arrows if fr == room), key=lambda r: (-floor_of.get(r, -1), r))
            drawn = ", ".join(f"{to} ({arrows[(room, to)]})" for to in below) or "nothing"
            drawing.append(f"  floor {n}  {room:<13} -> {drawn}")

    cycle = find_cycle(edges)
    if cycle:
        steps = "; ".join(f"{f.relative_to(root)} line {line} includes {t.relative_to(root)}"
                          for f, line, t in cycle)
        problems.append(f"include cycle: {steps}")
    drawing.append(f"{len(files)} files")
    return drawing, problems


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    drawing, problems = check(Path(sys.argv[1]).resolve())
    print("\n".join(drawing))
    for problem in problems:
        print(f"house: {problem}", file=sys.stderr)
    if problems:
        return 1
    print("house: no room includes one on its floor or above, and no file includes itself through others")
    return 0


if __name__ == "__main__":
    sys.exit(main())
