#!/usr/bin/env python3
"""The include check finds what it must on a small tree of its own: an include
of a library that is not linked, units that include one another, and
libraries that link one another."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata", "tree")


def targets_file(lines):
    handle = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
    with handle:
        for name, kind, folder, sources, links, interface_links in lines:
            handle.write("\t".join([name, kind, os.path.join(TREE, folder), ";".join(sources),
                                    ";".join(links), ";".join(interface_links)]) + "\n")
    return handle.name


class IncludeCheckTest(unittest.TestCase):
    def findings(self, lines):
        path = targets_file(lines)
        try:
            return check_includes.check(TREE, path)
        finally:
            os.unlink(path)

    def test_an_unlinked_library_and_a_unit_cycle_are_found(self):
        # low/a.h includes high/b.h, and low does not link high.
        found = self.findings([
            ("low", "STATIC_LIBRARY", "low", ["a.cpp"], [], []),
            ("high", "STATIC_LIBRARY", "high", ["b.cpp", "c.cpp"], ["low"], ["low"]),
        ])
        self.assertIn("low/a.h (low) includes high/b.h of high, which low does not link", found)
        self.assertIn("units include one another in a cycle: high/b -> low/a", found)
        self.assertEqual(len(found), 2, found)

    def test_libraries_linking_one_another_are_found(self):
        found = self.findings([
            ("low", "STATIC_LIBRARY", "low", ["a.cpp"], ["high"], ["high"]),
            ("high", "STATIC_LIBRARY", "high", ["b.cpp", "c.cpp"], ["low"], ["low"]),
        ])
        self.assertIn("libraries link one another in a cycle: high -> low", found)
        self.assertNotIn("low/a.h (low) includes high/b.h of high, which low does not link", found)

    def test_what_is_linked_through_a_public_link_may_be_included(self):
        # c.cpp includes low/a.h; "top" links high, which passes low on.
        found = self.findings([
            ("low", "STATIC_LIBRARY", "low", ["a.cpp"], [], []),
            ("high", "STATIC_LIBRARY", "high", ["b.cpp"], ["low"], ["low"]),
            ("top", "EXECUTABLE", "high", ["c.cpp"], ["high"], []),
        ])
        self.assertFalse([f for f in found if "c.cpp" in f], found)
        found = self.findings([
            ("low", "STATIC_LIBRARY", "low", ["a.cpp"], [], []),
            ("high", "STATIC_LIBRARY", "high", ["b.cpp"], ["low"], ["$<LINK_ONLY:low>"]),
            ("top", "EXECUTABLE", "high", ["c.cpp"], ["high"], []),
        ])
        self.assertIn("high/c.cpp (top) includes low/a.h of low, which top does not link", found)

    def test_a_librarys_tests_linking_a_library_not_below_it_are_found(self):
        # low's tests link high, which links low; high's tests link low.
        found = self.findings([
            ("low", "STATIC_LIBRARY", "low", ["a.cpp"], [], []),
            ("high", "STATIC_LIBRARY", "high", ["b.cpp"], ["low"], ["low"]),
            ("low_test", "EXECUTABLE", "low", [], ["low", "high"], []),
            ("high_test", "EXECUTABLE", "high", [], ["high", "low"], []),
        ])
        upward = [f for f in found if "tests link" in f]
        self.assertEqual(upward, ["low_test links high, which is not below low: a library's tests link only it and "
                                  "what lies below it"])
        # Two libraries side by side: neither's tests may link the other.
        found = self.findings([
            ("low", "STATIC_LIBRARY", "low", ["a.cpp"], [], []),
            ("high", "STATIC_LIBRARY", "high", ["b.cpp"], [], []),
            ("low_test", "EXECUTABLE", "low", [], ["low", "high"], []),
        ])
        self.assertIn("low_test links high, which is not below low: a library's tests link only it and what lies "
                      "below it", found)


if __name__ == "__main__":
    unittest.main()
