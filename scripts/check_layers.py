#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer, naming each offending line.

usage: check_layers.py ROOT LAYER_DIR...   (the layers' folders from the ground up)

A .h or .cpp file below a layer's folder may include headers of its own layer and of the layers listed
before it. The build enforces the same order (cmake/Velorix.cmake); this check says which line broke it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path, layers):
    """The rank of the innermost layer folder that holds path, or None."""
    found = None
    for rank, folder in enumerate(layers):
        if path.startswith(folder + '/') and (found is None or len(folder) > len(layers[found])):
            found = rank
    return found


def included_path(source, quote, target, root):
    # A quoted include names a file beside the includer first.
    if quote == '"':
        local = os.path.normpath(os.path.join(os.path.dirname(source), target))
        if os.path.exists(os.path.join(root, local)):
            return local
    return target


def offences_in(root, source, rank, layers):
    with open(os.path.join(root, source), encoding='utf-8', errors='replace') as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(included_path(source, match.group(1), match.group(2), root), layers)
            if target is not None and target > rank:
                yield (f'{source}:{number}: {line.strip()}   '
                       f'({layers[rank]} may not include {layers[target]}, a higher layer)')


def sources(root, folder):
    for path, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                yield os.path.relpath(os.path.join(path, name), root)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, layers = argv[1], [folder.rstrip('/') for folder in argv[2:]]
    offences, checked = [], 0
    for rank, folder in enumerate(layers):
        for source in sources(root, folder):
            if layer_of(source, layers) == rank:  # a file of a nested layer is checked as that layer's
                checked += 1
                offences.extend(offences_in(root, source, rank, layers))
    for offence in offences:
        print(offence)
    if offences:
        print(f'{len(offences)} include(s) of a higher layer')
        return 1
    print(f'{checked} files, every include of its own layer or a lower one')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
