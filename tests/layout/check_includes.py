#!/usr/bin/env python3
"""Layout check: every `#include "…"` names a header of the file's own library or of one it links.

The module table is read from the build files themselves: `vesk_module(vesk_<folder> … DEPS …)` lines (a library
is the folder src/<folder>/) and `vesk_tests(<folder> <modules>…)` lines (the test program of tests/<folder>/).
A header's library is the first component of its path ("store/pool.h" is vesk_store's); a path without a folder
is refused, so every include shows which library it reaches into. main.cpp belongs to the executable, which links
the shell; bench/ programs link every library. Also checked: each folder of src/ is a library, no source file
lies in src/ outside one (but main.cpp), and the graph in src/README.md (lines `name → dep, dep` in its first code
block) says exactly what the build files link.

Usage: check_includes.py <repo root>      exit 1 and one line per fault when the layout is broken
       check_includes.py --self-test      runs the check on small broken trees and expects each fault found
"""
import os
import re
import sys
import tempfile

MODULE_RE = re.compile(r'vesk_module\(\s*vesk_(\w+)([^)]*)\)')
TESTS_RE = re.compile(r'vesk_tests\(\s*(\w+)([^)]*)\)')
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc')
# tests/support: the helpers every test program and benchmark links.
TEST_SUPPORT = 'support'


def read_table(root):
    """{folder: set of folders it links directly} for the libraries, and the same for the test programs."""
    modules, tests = {}, {}
    for dirpath, _, names in os.walk(root):
        if 'node_modules' in dirpath or '/build' in dirpath[len(root):]:
            continue
        for name in names:
            if name != 'CMakeLists.txt':
                continue
            text = open(os.path.join(dirpath, name), encoding='utf-8').read()
            text = re.sub(r'#[^\n]*', '', text)
            for folder, rest in MODULE_RE.findall(text):
                deps = rest.split('DEPS', 1)[1].split() if 'DEPS' in rest else []
                modules[folder] = {d[len('vesk_'):] for d in deps if d.startswith('vesk_')}
            for folder, rest in TESTS_RE.findall(text):
                tests[folder] = {d[len('vesk_'):] for d in rest.split() if d.startswith('vesk_')}
    return modules, tests


def read_graph(readme):
    """{library: set of direct dependencies} from the first fenced block of src/README.md."""
    text = open(readme, encoding='utf-8').read()
    blocks = re.findall(r'```\n(.*?)```', text, re.S)
    graph = {}
    for line in (blocks[0].splitlines() if blocks else []):
        name, _, deps = line.partition('→')
        if name.strip():
            graph[name.strip()] = {d.strip() for d in deps.split(',') if d.strip()}
    return graph


def closure(modules, start):
    seen, todo = set(), list(start)
    while todo:
        m = todo.pop()
        if m in seen:
            continue
        seen.add(m)
        todo.extend(modules.get(m, ()))
    return seen


def sources(folder):
    for dirpath, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(dirpath, name)


def check(root):
    faults = []
    modules, tests = read_table(root)
    src = os.path.join(root, 'src')
    if not modules:
        return ['no vesk_module lines found under ' + root]
    for folder, deps in modules.items():
        for d in deps - set(modules) - {'header_only'}:
            faults.append(f'vesk_{folder} links vesk_{d}, which is no library of src/')

    def check_file(path, allowed):
        rel = os.path.relpath(path, root)
        text = open(path, encoding='utf-8', errors='replace').read()
        for header in INCLUDE_RE.findall(text):
            if '/' not in header:
                faults.append(f'{rel}: #include "{header}" names no library folder')
                continue
            lib = header.split('/', 1)[0]
            if lib not in allowed:
                faults.append(f'{rel}: #include "{header}" reaches {lib}/, which its library does not link')

    for entry in sorted(os.listdir(src)):
        path = os.path.join(src, entry)
        if os.path.isdir(path):
            if entry not in modules:
                faults.append(f'src/{entry}/ is no library (no vesk_module(vesk_{entry} …) line)')
                continue
            allowed = closure(modules, [entry])
            for f in sources(path):
                check_file(f, allowed)
        elif entry.endswith(SOURCE_ENDINGS):
            if entry == 'main.cpp' and 'shell' in modules:
                check_file(path, closure(modules, ['shell']))
            else:
                faults.append(f'src/{entry} lies outside every library folder')

    readme = os.path.join(src, 'README.md')
    if os.path.isfile(readme):
        graph = read_graph(readme)
        said = {m: deps - {'header_only'} for m, deps in modules.items()}
        for m in sorted(set(graph) | set(said)):
            if graph.get(m) != said.get(m):
                faults.append(f'src/README.md: {m} → {", ".join(sorted(graph.get(m, ()))) or "(missing)"}, '
                              f'but the build files say {", ".join(sorted(said.get(m, ()))) or "(no such library)"}')
    else:
        faults.append('src/README.md with the library graph is missing')

    everything = set(modules) | {TEST_SUPPORT}
    tests_dir = os.path.join(root, 'tests')
    if os.path.isdir(tests_dir):
        for folder, links in sorted(tests.items()):
            allowed = closure(modules, links) | {TEST_SUPPORT}
            for f in sources(os.path.join(tests_dir, folder)):
                check_file(f, allowed)
        for f in sources(os.path.join(tests_dir, 'support')):
            check_file(f, {'core', TEST_SUPPORT})
        for f in sources(os.path.join(tests_dir, 'fuzz')):
            check_file(f, everything)
    bench = os.path.join(root, 'bench')
    if os.path.isdir(bench):
        for f in sources(bench):
            check_file(f, everything)
    return faults


def write(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)


def self_test():
    """A sound tree passes; each kind of break is reported, naming the file."""
    table = ('vesk_module(vesk_core DEPS vesk_header_only)\n'
             'vesk_module(vesk_store DEPS vesk_core)\n'
             'vesk_module(vesk_watcher DEPS vesk_store)\n'
             'vesk_tests(store vesk_store)\n')
    sound = {
        'CMakeLists.txt': table,
        'src/core/a.h': '#pragma once\n',
        'src/store/b.h': '#include "core/a.h"\n',
        'src/watcher/c.cpp': '#include "core/a.h"\n#include "store/b.h"\n#include <vector>\n',
        'tests/store/b_test.cpp': '#include "store/b.h"\n#include "support/temp_dir.h"\n',
        'src/README.md': '# Layout\n\n```\nwatcher → store\nstore → core\ncore\n```\n',
    }
    cases = [
        ('upward include', {'src/store/b.h': '#include "watcher/c.h"\n'}, 'src/store/b.h: #include "watcher/c.h"'),
        ('include without folder', {'src/store/b.cpp': '#include "b.h"\n'}, 'names no library folder'),
        ('test reaching above its module', {'tests/store/x_test.cpp': '#include "watcher/c.h"\n'},
         'tests/store/x_test.cpp'),
        ('folder that is no library', {'src/loose/d.cpp': ''}, 'src/loose/ is no library'),
        ('file outside every folder', {'src/e.cpp': ''}, 'src/e.cpp lies outside'),
        ('graph that differs from the build files',
         {'src/README.md': '```\nwatcher → core\nstore → core\ncore\n```\n'}, 'src/README.md: watcher → core'),
        ('link to an unknown library', {'CMakeLists.txt': table + 'vesk_module(vesk_x DEPS vesk_nowhere)\n'},
         'links vesk_nowhere'),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, 'sound')
        write(base, sound)
        if check(base):
            print('self-test: the sound tree was refused:', check(base))
            failed += 1
        for i, (what, change, expected) in enumerate(cases):
            case_root = os.path.join(tmp, f'case{i}')
            write(case_root, {**sound, **change})
            faults = check(case_root)
            if not any(expected in f for f in faults):
                print(f'self-test: {what}: expected a fault with "{expected}", got {faults}')
                failed += 1
    print(f'{len(cases) + 1 - failed} passed, {failed} failed')
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(os.path.abspath(sys.argv[1]))
    for f in faults:
        print(f)
    if faults:
        print(f'{len(faults)} include fault(s)')
        return 1
    print('layout: every include names its own library or one it links')
    return 0


if __name__ == '__main__':
    sys.exit(main())
