#!/usr/bin/env python3
"""scripts/check-includes over copies of the tree, each broken in one way.

Each case copies src/, CMakeLists.txt and CODE-MAP.md into a scratch folder, makes one
breach there and expects the check to fail with a line naming it; the unbroken copy passes
with nothing printed. Usage: check_includes_test.py [REPO_DIR]
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                    pathlib.Path(__file__).resolve().parents[2]).resolve()
CHECK = REPO / "scripts" / "check-includes"


def include(path: str, line: str):
    """Puts `line` in front of the first include of src/`path`."""
    return ("include", path, line)


def replace(path: str, old: str, new: str):
    """Replaces the first `old` in `path` (under the scratch root) by `new`."""
    return ("replace", path, old, new)


def create(path: str, text: str):
    return ("create", path, text)


# (what breaks the tree, its edits, a pattern every failing run's output must hold)
CASES = [
    ("upward include, quoted and relative to the file",
     [include("runtime/console/tone.cpp", '#include "../lifecycle/termination.h"')],
     r"runtime/console/tone \(console\) uses runtime/lifecycle/termination, which lies "
     r"above it \(lifecycle\)"),
    ("upward include, in angle brackets from the include folder",
     [include("runtime/core/errors.cpp", "#include <runtime/lifecycle/startup.h>")],
     r"runtime/core/errors \(core\) uses runtime/lifecycle/startup, which lies above it"),
    ("upward include from the bottom to the top, closing a cycle",
     [include("runtime/platform/platform.cpp", '#include "../../hdrmend/repair_dialogue.h"')],
     r"^cycle: .*hdrmend/repair_dialogue.*runtime/platform/platform"),
    ("host header in the console",
     [include("runtime/console/tone.cpp", "#include <unistd.h>")],
     r"runtime/console/tone\.cpp includes the host header <unistd\.h> outside a host/ folder"),
    ("host header of a sys/ folder in the repair's rules",
     [include("dbase/header_rules.cpp", "#include <sys/stat.h>")],
     r"dbase/header_rules\.cpp includes the host header <sys/stat\.h> outside a host/"),
    ("C library under its C name in the commands outside their host/ folder",
     [include("commands/command_files.cpp", "#include <signal.h>")],
     r"commands/command_files\.cpp includes the host header <signal\.h>"),
    ("quoted include of no file",
     [include("runtime/values/single.cpp", '#include "runtime/core/no_such_file.h"')],
     r'runtime/values/single\.cpp includes "runtime/core/no_such_file\.h", which names no '
     r"file of src/"),
    ("include in angle brackets of a project folder's missing file",
     [include("runtime/files/record_file.cpp", "#include <runtime/serial/serial_port.h>")],
     r"runtime/files/record_file\.cpp includes <runtime/serial/serial_port\.h>, which names "
     r"no file"),
    ("include of a project folder from the wrong base",
     [include("hdrmend/main.cpp", "#include <lifecycle/startup.h>")],
     r"hdrmend/main\.cpp includes <lifecycle/startup\.h>, which names no file"),
    ("include that leaves src/",
     [include("runtime/core/errors.cpp", '#include "../../../CMakeLists.txt"')],
     r'runtime/core/errors\.cpp includes "\.\./\.\./\.\./CMakeLists\.txt", which lies outside'),
    ("cycle inside one layer",
     [include("runtime/values/string_space.h", '#include "runtime/values/string_operations.h"')],
     r"^cycle: runtime/values/string_operations <-> runtime/values/string_space\n$"),
    ("the dialogue reaching into the commands beside it",
     [include("hdrmend/repair_dialogue.cpp", '#include "commands/command_line.h"')],
     r"hdrmend/repair_dialogue \(program\) uses commands/command_line, which lies beside it "
     r"\(commands\)"),
    ("the commands reaching into the dialogue's record files, above the rules they stand on",
     [include("commands/check_command.cpp", '#include "runtime/files/record_file.h"')],
     r"commands/check_command \(commands\) uses runtime/files/record_file, which lies above "
     r"dbase, the highest layer commands stands on"),
    ("the commands reaching into the program beside them",
     [include("commands/check_command.cpp", '#include "hdrmend/header_reconstruction.h"')],
     r"commands/check_command \(commands\) uses hdrmend/header_reconstruction, which lies "
     r"beside it \(program\)"),
    ("the run-time using a test double",
     [include("runtime/files/serial_port.cpp",
              '#include "runtime/platform/doubles/simulated_uart.h"')],
     r"runtime/files/serial_port uses the test double runtime/platform/doubles/simulated_uart"),
    ("a folder of no layer",
     [create("src/runtime/serial/serial_port.h", "#pragma once\n")],
     r"runtime/serial/serial_port lies in no layer"),
    ("a file the code map has no line for",
     [create("src/runtime/platform/text/unmapped_part.h", "#pragma once\n")],
     r"CODE-MAP\.md names no line for runtime/platform/text/unmapped_part\.h"),
    ("a file whose line the code map lost",
     [replace("CODE-MAP.md", "- `text/ascii.h`:", "- ascii:")],
     r"CODE-MAP\.md names no line for runtime/platform/text/ascii\.h"),
    ("the code map's list in another order than the check's",
     [replace("CODE-MAP.md", "2. core: `src/runtime/core/`", "2. core: `src/runtime/values/`"),
      replace("CODE-MAP.md", "3. values: `src/runtime/values/`", "3. values: `src/runtime/core/`")],
     r"CODE-MAP\.md's list names the layers"),
    ("the code map's sections in another order than the check's",
     [replace("CODE-MAP.md", "## src/runtime/core", "## src/runtime/cores")],
     r"CODE-MAP\.md's sections run"),
    ("no include folder under src/",
     [replace("CMakeLists.txt", "target_include_directories(hdrmend_runtime PUBLIC src)", "")],
     r"CMakeLists\.txt gives no include folder under src/"),
]


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="check-includes-"))
        self.addCleanup(shutil.rmtree, self.scratch)

    def tree(self, edits) -> pathlib.Path:
        root = self.scratch / f"tree{len(list(self.scratch.iterdir()))}"
        shutil.copytree(REPO / "src", root / "src")
        for name in ("CMakeLists.txt", "CODE-MAP.md"):
            shutil.copy(REPO / name, root / name)
        for kind, path, *rest in edits:
            file = root / ("src" if kind == "include" else "") / path
            if kind == "create":
                file.parent.mkdir(parents=True, exist_ok=True)
                file.write_text(rest[0])
                continue
            text = file.read_text()
            old, new = (("#include", f"{rest[0]}\n#include") if kind == "include" else rest)
            self.assertIn(old, text, f"{path} no longer holds {old!r}; mend the case")
            file.write_text(text.replace(old, new, 1))
        return root

    def check(self, root: pathlib.Path) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, CHECK, root / "src"], capture_output=True,
                              text=True, timeout=60)

    def test_the_unbroken_copy_passes_silently(self):
        # main.cpp's dispatch, the one link between the layers side by side, is among what
        # passes.
        self.assertIn('#include "commands/', (REPO / "src/hdrmend/main.cpp").read_text())
        run = self.check(self.tree([]))
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def test_each_breach_fails_and_is_named(self):
        for name, edits, pattern in CASES:
            with self.subTest(name):
                run = self.check(self.tree(edits))
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertRegex(run.stdout, re.compile(pattern, re.MULTILINE))

    def test_a_cycle_through_the_bottom_is_named_as_both_breaches(self):
        run = self.check(self.tree(
            [include("runtime/platform/platform.cpp", '#include "../../hdrmend/repair_dialogue.h"')]))
        self.assertRegex(run.stdout, r"runtime/platform/platform \(platform\) uses "
                                     r"hdrmend/repair_dialogue, which lies above it")
        self.assertRegex(run.stdout, r"cycle: .*hdrmend/repair_dialogue.*runtime/platform/platform")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
