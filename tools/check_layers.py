#!/usr/bin/env python3
"""Checks the include rules of the source tree and prints each offending include.

One way: the folders of src/ include one way only. A file may include headers
of its own folder and of the folders before it in the layer order given on the
command line, never of one after it. The kit's folder is checked the same way
by its layers (input, terminal, writer, calls): doorkit.h and testing.h belong
to the calls; services.h sits below every layer and includes nothing of the
kit, so that each layer may declare through it what it defines.

The kit's public face: outside src/doorkit/, the program includes only the
kit's public headers doorkit/doorkit.h and doorkit/services.h. Tests, tools
and benchmarks may also include doorkit/testing.h. Only the kit's own tests
include the headers of its layers: those under tests/doorkit/, the fuzz
targets in tests/fuzz/ that take the kit's layers apart (KIT_OWN_TESTS), and
tools/kitsampler.cpp, which compares the kit's screen model with real
terminals.

    check_layers.py SOURCE_DIR LAYER...
    check_layers.py --self-test    (the rules above, each shown to catch a fault)
"""
import pathlib
import re
import sys
import tempfile

KIT_LAYERS = ['input', 'terminal', 'writer', 'calls']
KIT_BELOW_LAYERS = 'doorkit/services.h'
KIT_PUBLIC = {'doorkit/doorkit.h', 'doorkit/services.h'}
KIT_TESTING = 'doorkit/testing.h'
KIT_OWN_TESTS = {
    'tests/fuzz/emulation_fuzz.cpp',
    'tests/fuzz/keys_fuzz.cpp',
    'tests/fuzz/ops_fuzz.cpp',
    'tests/fuzz/output_fuzz.cpp',
    'tools/kitsampler.cpp',
}
OUTSIDE_SRC = ['tests', 'tools', 'bench']


def place(path):
    """(folder, kit layer rank) of a path relative to src/; the rank is None
    outside the kit and -1 for the header below the kit's layers."""
    parts = pathlib.PurePosixPath(path).parts
    folder = parts[0]
    kit = None
    if folder == 'doorkit':
        if path == KIT_BELOW_LAYERS:
            kit = -1
        elif len(parts) > 2 and parts[1] in KIT_LAYERS:
            kit = KIT_LAYERS.index(parts[1])
        else:
            kit = KIT_LAYERS.index('calls')
    return folder, kit


def includes(source):
    """(line number, included path) of each quoted include of a file."""
    for number, line in enumerate(source.read_text(errors='replace').splitlines(), 1):
        match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
        if match and '/' in match.group(1):
            yield number, match.group(1)


def sources(directory):
    return sorted(p for p in directory.rglob('*') if p.suffix in ('.cpp', '.h') and p.is_file())


def check(top, layers):
    """Every fault of the tree at `top` (a pathlib.Path), as lines of text."""
    root = top / 'src'
    rank = {name: i for i, name in enumerate(layers)}
    faults = []
    folders = sorted(p.name for p in root.iterdir() if p.is_dir())
    for missing in sorted(set(folders) - set(layers)):
        faults.append(f'src/{missing}/ has no place in the layer order')
    for source in sources(root):
        relative = source.relative_to(root).as_posix()
        folder, kit = place(relative)
        for number, target in includes(source):
            target_folder, target_kit = place(target)
            if folder != 'doorkit' and target_folder == 'doorkit' and target not in KIT_PUBLIC:
                faults.append(f'src/{relative}:{number}: includes "{target}", which is not the kit\'s public face')
                continue
            if target_folder not in rank or folder not in rank:
                continue
            upward = rank[target_folder] > rank[folder]
            if folder == target_folder == 'doorkit':
                upward = target_kit > kit
            if upward:
                faults.append(f'src/{relative}:{number}: includes "{target}", which is above it')
    for outside in OUTSIDE_SRC:
        if not (top / outside).is_dir():
            continue
        for source in sources(top / outside):
            relative = source.relative_to(top).as_posix()
            if relative.startswith('tests/doorkit/') or relative in KIT_OWN_TESTS:
                continue
            for number, target in includes(source):
                if target.startswith('doorkit/') and target not in KIT_PUBLIC and target != KIT_TESTING:
                    faults.append(f'{relative}:{number}: includes "{target}", which is not the kit\'s public face')
    return faults


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    faults = check(pathlib.Path(sys.argv[1]), sys.argv[2:])
    for fault in faults:
        print(fault)
    print(f'{len(faults)} faults' if faults else 'one way, and the kit is reached through its public face only')
    return 1 if faults else 0


# (what it shows, file, the header it includes, whether that is a fault), in a
# tree of the layers SELF_TEST_LAYERS.
SELF_TEST_LAYERS = ['sharefile', 'doorkit', 'state', 'chat']
SELF_TEST_CASES = [
    ('a folder includes one below it', 'src/chat/a.cpp', 'state/state.h', False),
    ('a folder includes one above it', 'src/state/a.cpp', 'chat/chat.h', True),
    ('the program includes doorkit.h', 'src/state/a.cpp', 'doorkit/doorkit.h', False),
    ('the program includes services.h', 'src/chat/a.cpp', 'doorkit/services.h', False),
    ('the program includes a kit layer', 'src/state/a.cpp', 'doorkit/calls/session.h', True),
    ('the program includes the test seam', 'src/chat/a.cpp', 'doorkit/testing.h', True),
    ('a layer of the kit includes one below it', 'src/doorkit/calls/a.cpp', 'doorkit/terminal/cp437.h', False),
    ('a layer of the kit includes one above it', 'src/doorkit/terminal/a.cpp', 'doorkit/calls/output.h', True),
    ('the lowest layer of the kit includes services.h', 'src/doorkit/input/a.h', 'doorkit/services.h', False),
    ('services.h includes a layer of the kit', 'src/doorkit/services.h', 'doorkit/input/keys.h', True),
    ('a test includes the test seam', 'tests/chat/a_test.cpp', 'doorkit/testing.h', False),
    ('a test includes a kit layer', 'tests/chat/a_test.cpp', 'doorkit/terminal/cp437.h', True),
    ('a fuzz target of the program includes a kit layer', 'tests/fuzz/messages_fuzz.cpp', 'doorkit/calls/output.h',
     True),
    ('a benchmark includes a kit layer', 'bench/a_bench.cpp', 'doorkit/writer/writer.h', True),
    ('the kit\'s own test includes a kit layer', 'tests/doorkit/calls/a_test.cpp', 'doorkit/calls/session.h', False),
    ('the kit\'s own fuzz target includes a kit layer', 'tests/fuzz/keys_fuzz.cpp', 'doorkit/input/keys.h', False),
]


def self_test():
    wrong = []
    for what, path, target, fault in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as directory:
            top = pathlib.Path(directory)
            for layer in SELF_TEST_LAYERS:
                (top / 'src' / layer).mkdir(parents=True)
            (top / path).parent.mkdir(parents=True, exist_ok=True)
            (top / path).write_text(f'#include "{target}"\n')
            found = check(top, SELF_TEST_LAYERS)
        if bool(found) != fault:
            wrong.append(f'{what} ({path} includes "{target}"): '
                         f'{"not caught" if fault else "taken for a fault: " + "; ".join(found)}')
    for line in wrong:
        print(line)
    print(f'{len(wrong)} of {len(SELF_TEST_CASES)} rules wrong' if wrong else 'every rule catches its fault')
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
