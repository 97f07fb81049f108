# SPDX-License-Identifier: MIT
"""The README as a newcomer meets it: an index whose first screen has the two commands, and
pages whose links lead somewhere. A page moved or a heading renamed breaks a link without a
word otherwise; a README that grows pushes the commands off its first screen."""

import os
import re
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(SOURCE, "README.md")
DOCS = os.path.join(SOURCE, "docs")

# What a terminal or a browser shows before one scrolls, and what the README may grow to
# while it stays an index of the pages in docs/.
FIRST_SCREEN = 40
MOST_LINES = 120
WIDEST = 100

# An inline link's target, or a reference link's definition.
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)|^\[[^\]]+\]:\s*(\S+)")


def lines_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped but
    hyphens and underscores, spaces made hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors_of(path):
    found = set()
    fenced = False
    for line in lines_of(path):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            found.add(anchor(line.lstrip("#")))
    return found


def pages():
    return [README] + sorted(os.path.join(DOCS, name) for name in os.listdir(DOCS)
                             if name.endswith(".md"))


def broken_links(pages, root):
    """Each relative link of the pages that leads to no file, or to no heading of a page."""
    broken = []
    for page in pages:
        for n, line in enumerate(lines_of(page), 1):
            for target in (inline or defined for inline, defined in LINK.findall(line)):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, heading = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(page), path)) \
                    if path else page
                said = "%s:%d: %s" % (os.path.relpath(page, root), n, target)
                if not os.path.exists(where):
                    broken.append(said + " (no such file)")
                elif heading and where.endswith(".md") and heading not in anchors_of(where):
                    broken.append(said + " (no such heading)")
    return broken


class ReadmeTest(unittest.TestCase):
    def test_first_screen_has_the_commands_to_play_and_to_test(self):
        screen = lines_of(README)[:FIRST_SCREEN]
        for command in ("tools/play.sh", "tools/test.sh -j2"):
            self.assertTrue("    " + command in screen,
                            "%s is not a command on the README's first %d lines"
                            % (command, FIRST_SCREEN))

    def test_stays_an_index_short_and_narrow(self):
        lines = lines_of(README)
        self.assertLessEqual(len(lines), MOST_LINES,
                             "the README has grown: what is not an index goes to docs/")
        wide = [(n, len(line)) for n, line in enumerate(lines, 1) if len(line) > WIDEST]
        self.assertEqual([], wide, "lines wider than %d characters (line, width)" % WIDEST)


class LinksTest(unittest.TestCase):
    def test_every_relative_link_leads_to_a_file_and_heading_of_the_tree(self):
        self.assertEqual([], broken_links(pages(), SOURCE))

    def test_a_link_to_a_missing_page_or_heading_is_found(self):
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "suite.md"), "w", encoding="utf-8") as f:
                f.write("# The suite\n\n## The suite's labels\n\n```\n# not a heading\n```\n")
            index = os.path.join(root, "README.md")
            with open(index, "w", encoding="utf-8") as f:
                f.write("# Game\n\n## `tools/play.sh`\n\n"
                        "[a](docs/suite.md) [b](docs/suite.md#the-suites-labels) "
                        "[c](#toolsplaysh) [d](https://example.org/x.md#y)\n"
                        "[e](docs/figures.md) [f](docs/suite.md#labels) "
                        "[g](docs/suite.md#not-a-heading) [h](#play)\n\n"
                        "[i]: docs/suite.md#the-suite\n[j]: docs/tools.md\n")
            self.assertEqual(["README.md:6: docs/figures.md (no such file)",
                              "README.md:6: docs/suite.md#labels (no such heading)",
                              "README.md:6: docs/suite.md#not-a-heading (no such heading)",
                              "README.md:6: #play (no such heading)",
                              "README.md:9: docs/tools.md (no such file)"],
                             broken_links([index], root))


if __name__ == "__main__":
    unittest.main()
