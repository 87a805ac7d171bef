#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it must not see.

The build writes one line per layer, "folder=folder;folder;...": the
layer's folder and the folders it may include from (its own and those of
the layers it links).  Every include of every file of a layer, in whatever
form ("X.h", "../customer/X.h", "gui/X.h", <X.h>), is resolved as the
compiler would find it: beside the file first, then in each layer's folder.
A file it finds in a folder the layer does not see is an error.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def main(source_dir, layers_file):
    layers = {}
    with open(layers_file, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line:
                folder, sees = line.split("=", 1)
                layers[folder] = set(sees.split(";"))
    roots = sorted(layers)

    def layer_of(path):
        rel = os.path.relpath(path, source_dir)
        best = None
        for folder in roots:
            if rel == folder or rel.startswith(folder + os.sep):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    errors = []
    checked = 0
    for folder in roots:
        base = os.path.join(source_dir, folder)
        for dirpath, _, names in os.walk(base):
            for name in names:
                if not name.endswith((".cpp", ".h", ".in")):
                    continue
                path = os.path.join(dirpath, name)
                own = layer_of(path)
                with open(path, encoding="utf-8") as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        checked += 1
                        header = m.group(1)
                        # Beside the file, then the folders the layer sees (the
                        # compiler's search), then any other layer's.
                        seen = [r for r in roots if r in layers[own]]
                        unseen = [r for r in roots if r not in layers[own]]
                        candidates = [os.path.join(dirpath, header)]
                        candidates += [os.path.join(source_dir, r, header) for r in seen + unseen]
                        for c in candidates:
                            if os.path.isfile(c):
                                found = layer_of(os.path.normpath(c))
                                if found is not None and found not in layers[own]:
                                    errors.append("%s:%d: includes %s from %s, a layer %s does not see"
                                                  % (os.path.relpath(path, source_dir), number, header, found, own))
                                break
    for e in errors:
        print(e)
    print("%d includes checked, %d against the grain" % (checked, len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
