#!/usr/bin/env python3
"""Checks that the folders of src/ include one way only: a file may include
headers of its own folder and of the folders before it in the layer order
given on the command line, never of one after it. The kit's folder is checked
the same way by its layers (input, terminal, writer, calls; its public headers
doorkit.h and testing.h belong to the calls). Prints each offending include.

    check_layers.py SOURCE_DIR LAYER...
"""
import pathlib
import re
import sys

KIT_LAYERS = ['input', 'terminal', 'writer', 'calls']


def place(path):
    """(folder rank key, kit layer rank) of a path relative to src/."""
    parts = pathlib.PurePosixPath(path).parts
    folder = parts[0]
    kit = None
    if folder == 'doorkit':
        kit = KIT_LAYERS.index(parts[1]) if len(parts) > 2 and parts[1] in KIT_LAYERS else KIT_LAYERS.index('calls')
    return folder, kit


def main():
    root = pathlib.Path(sys.argv[1]) / 'src'
    layers = sys.argv[2:]
    rank = {name: i for i, name in enumerate(layers)}
    faults = []
    folders = sorted(p.name for p in root.iterdir() if p.is_dir())
    for missing in sorted(set(folders) - set(layers)):
        faults.append(f'src/{missing}/ has no place in the layer order')
    for source in sorted(root.rglob('*')):
        if source.suffix not in ('.cpp', '.h'):
            continue
        relative = source.relative_to(root).as_posix()
        folder, kit = place(relative)
        for number, line in enumerate(source.read_text(errors='replace').splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not match or '/' not in match.group(1):
                continue
            target_folder, target_kit = place(match.group(1))
            if target_folder not in rank or folder not in rank:
                continue
            upward = rank[target_folder] > rank[folder]
            if folder == target_folder == 'doorkit':
                upward = target_kit > kit
            if upward:
                faults.append(f'src/{relative}:{number}: includes "{match.group(1)}", which is above it')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} upward includes' if faults else 'one way: no folder includes one above it')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
