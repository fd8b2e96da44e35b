#!/usr/bin/env python3
"""Checks the include structure of the build.

Arguments: the source folder and the target list that CMake writes
(cmake/IncludeCheck.cmake): one line per target with its type, folder,
sources, links and interface links.

Fails (exit status 1, one line per finding) when
- a unit includes a header of a library that its target neither is nor links
  (directly, or through what those libraries pass on to their users);
- a project header belongs to no library;
- units include one another in a cycle (a unit is a header with its source);
- libraries link one another in a cycle;
- the test program beside a library links a library that is not below it
  (the tests of a library link that library and what lies below it; tests of
  whole imports have a folder of their own).
"""
import os
import re
import sys

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY", "MODULE_LIBRARY"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h")


def split_list(text):
    return [item for item in text.split(";") if item]


def strip_genex(item):
    """A link item without its generator expression; None when it does not
    pass usage requirements on ($<LINK_ONLY:...>)."""
    if item.startswith("$<LINK_ONLY:"):
        return None
    match = re.fullmatch(r"\$<[^:<>]+:([^<>]+)>", item)
    return match.group(1) if match else item


class Target:
    def __init__(self, line):
        name, kind, folder, sources, links, interface_links = line.rstrip("\n").split("\t")
        self.name = name
        self.kind = kind
        self.folder = os.path.realpath(folder)
        self.sources = set()
        for item in split_list(sources):
            if "$<" in item:
                continue
            path = item if os.path.isabs(item) else os.path.join(folder, item)
            self.sources.add(os.path.realpath(path))
        self.links = [strip_genex(item) for item in split_list(links)]
        self.links = [item for item in self.links if item]
        self.interface_links = [strip_genex(item) for item in split_list(interface_links)]
        self.interface_links = [item for item in self.interface_links if item]
        if kind == "INTERFACE_LIBRARY":
            self.links = list(self.interface_links)

    @property
    def is_library(self):
        return self.kind in LIBRARY_TYPES


def read_targets(path):
    with open(path, encoding="utf-8") as f:
        return {t.name: t for t in (Target(line) for line in f if line.strip())}


def owners_of_headers(targets, root):
    """Header path -> owning library: the library that lists it, or whose
    source of the same name it is, or the only library in its folder."""
    owner = {}
    problems = []
    libraries = [t for t in targets.values() if t.is_library]

    def claim(header, library):
        if header in owner and owner[header] != library.name:
            problems.append("%s: claimed by %s and %s" % (os.path.relpath(header, root), owner[header], library.name))
            return
        owner[header] = library.name

    for library in libraries:
        for source in library.sources:
            if source.endswith(".h"):
                claim(source, library)
            else:
                header = os.path.splitext(source)[0] + ".h"
                if os.path.isfile(header):
                    claim(header, library)
    by_folder = {}
    for library in libraries:
        folders = {library.folder} | {os.path.dirname(source) for source in library.sources}
        for folder in folders:
            by_folder.setdefault(folder, []).append(library)
    for folder, in_folder in by_folder.items():
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if name.endswith(".h") and path not in owner and len(in_folder) == 1:
                owner[path] = in_folder[0].name
    return owner, problems


def reachable(targets, name):
    """What a target may include from: itself, what it links, and what those
    libraries pass on to their users."""
    seen = {name}
    target = targets.get(name)
    stack = list(target.links) if target else []
    while stack:
        item = stack.pop()
        if item in seen:
            continue
        seen.add(item)
        linked = targets.get(item)
        if linked:
            stack.extend(linked.interface_links)
    return seen


def includes_of(path, root, cache):
    if path not in cache:
        found = []
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            text = ""
        for name in INCLUDE.findall(text):
            for base in (root, os.path.dirname(path)):
                candidate = os.path.realpath(os.path.join(base, name))
                if os.path.isfile(candidate):
                    found.append(candidate)
                    break
        cache[path] = found
    return cache[path]


def strongly_connected(graph):
    """Tarjan's components of more than one node."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    result = []
    counter = [0]

    def visit(node):
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[current] = min(low[current], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                if len(component) > 1:
                    result.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return result


def check(root, target_list):
    root = os.path.realpath(root)
    targets = read_targets(target_list)
    owner, problems = owners_of_headers(targets, root)
    cache = {}

    def rel(path):
        return os.path.relpath(path, root)

    # Includes a target may make: each source it compiles, and each header a
    # library owns. A header-only library (an interface library) is compiled
    # in its users: its headers' includes are checked in each user's place.
    header_only = {t.name for t in targets.values() if t.kind == "INTERFACE_LIBRARY"}

    def home_of(path):
        """The library a file is part of: the owner of its header, else the
        only library of its folder."""
        for candidate in (path, os.path.splitext(path)[0] + ".h"):
            if candidate in owner:
                return owner[candidate]
        return folder_owner.get(os.path.dirname(path))

    folder_owner = {}
    for header, library in owner.items():
        folder_owner.setdefault(os.path.dirname(header), set()).add(library)
    folder_owner = {folder: next(iter(names)) for folder, names in folder_owner.items() if len(names) == 1}

    reported = set()

    def visit(target, allowed, path, seen):
        home = home_of(path)
        for header in includes_of(path, root, cache):
            if not header.startswith(root + os.sep) or not header.endswith(".h"):
                continue
            library = owner.get(header)
            if library is None:
                problems.append("%s includes %s, which belongs to no library" % (rel(path), rel(header)))
                continue
            if library not in allowed and library != home:
                key = (target.name, path, header)
                if key not in reported:
                    reported.add(key)
                    problems.append("%s (%s) includes %s of %s, which %s does not link"
                                    % (rel(path), target.name, rel(header), library, target.name))
            if library in header_only and header not in seen:
                seen.add(header)
                visit(target, allowed, header, seen)

    for target in sorted(targets.values(), key=lambda t: t.name):
        if target.name in header_only:
            continue
        allowed = reachable(targets, target.name)
        files = [s for s in target.sources if s.endswith(SOURCE_SUFFIXES) and s.startswith(root + os.sep)]
        if target.is_library:
            files += [h for h, o in owner.items() if o == target.name]
        for path in sorted(set(files)):
            visit(target, allowed, path, set())

    # Units: a header and its source are one unit.
    def unit(path):
        return os.path.splitext(rel(path))[0]

    graph = {}
    for path in set(owner) | {s for t in targets.values() for s in t.sources if s.startswith(root + os.sep)}:
        if not path.endswith(SOURCE_SUFFIXES) or not os.path.isfile(path):
            continue
        for header in includes_of(path, root, cache):
            if header.startswith(root + os.sep) and unit(header) != unit(path):
                graph.setdefault(unit(path), set()).add(unit(header))
    for component in strongly_connected(graph):
        problems.append("units include one another in a cycle: " + " -> ".join(component))

    libraries = {t.name: {l for l in t.links if l in targets and targets[l].is_library}
                 for t in targets.values() if t.is_library}
    for component in strongly_connected(libraries):
        problems.append("libraries link one another in a cycle: " + " -> ".join(component))
    problems += tests_linking_upward(targets, root)
    return sorted(set(problems))


LAYERS = {"platform": 0, "common": 1}  # every other top folder (the programs, the add-in) is above both


def tests_linking_upward(targets, root):
    """An executable in the folder of exactly one library (that library's
    tests) that links a library not below it: neither linked by that library
    (directly or through others) nor from a lower layer (platform/ below
    common/ below the programs)."""
    def parts(target):
        return os.path.relpath(target.folder, root).split(os.sep)

    # Test support, and the benchmarks' own helpers: no library's tests.
    def test_support(target):
        return parts(target)[0] in ("tests", "bench") or "testing" in parts(target)

    def layer(target):
        return LAYERS.get(parts(target)[0], len(LAYERS))

    libraries = {t.name: t for t in targets.values() if t.is_library and not test_support(t)}
    by_folder = {}
    for library in libraries.values():
        by_folder.setdefault(library.folder, []).append(library.name)
    problems = []
    for target in targets.values():
        if target.kind != "EXECUTABLE" or len(by_folder.get(target.folder, [])) != 1:
            continue
        own = by_folder[target.folder][0]
        below = reachable(targets, own)
        for linked in target.links:
            if linked in libraries and linked not in below and layer(libraries[linked]) >= layer(libraries[own]):
                problems.append("%s links %s, which is not below %s: a library's tests link only it and what lies "
                                "below it" % (target.name, linked, own))
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: check_includes.py <source folder> <targets.txt>", file=sys.stderr)
        return 2
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    if problems:
        print("include check: %d finding(s)" % len(problems))
        return 1
    print("include check: no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
