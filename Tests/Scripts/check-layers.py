#!/usr/bin/env python3
"""Fails when a library source includes a header of a layer above its own or beside it.

The layers and their order come from cmake/Layers.cmake: a file may include headers of its own layer and of the
layers listed before it. Generated headers belong to the layer of the folder they are generated into.
Usage: check-layers.py <source root>
"""
import os
import re
import sys

root = sys.argv[1]
text = open(os.path.join(root, 'cmake', 'Layers.cmake'), encoding='utf-8').read()
block = re.search(r'set\(TAV_LAYERS(.*?)\)', text, re.S).group(1)
layers = [tuple(item.split(':', 1)) for item in block.split() if ':' in item]
rank = {folder: index for index, (_, folder) in enumerate(layers)}
names = {folder: name for name, folder in layers}


def layer_of(path):
    best = None
    for folder in rank:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
problems = []
for top in sorted({folder.split('/')[0] for folder in rank}):
    for directory, _, files in os.walk(os.path.join(root, top)):
        for file_name in sorted(files):
            if not file_name.endswith(('.h', '.hpp', '.c', '.cpp', '.inl', '.def')):
                continue
            path = os.path.relpath(os.path.join(directory, file_name), root)
            own = layer_of(path)
            if own is None:
                problems.append(f'{path}: in no layer of cmake/Layers.cmake')
                continue
            for number, line in enumerate(open(os.path.join(root, path), encoding='utf-8', errors='replace'), 1):
                match = include.match(line)
                if not match:
                    continue
                target = layer_of(match.group(1))
                if target is None or target == own:
                    continue
                if rank[target] > rank[own]:
                    problems.append(f'{path}:{number}: layer {names[own]} ({own}) reaches up to layer '
                                    f'{names[target]} ({target}) through "{match.group(1)}"')

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f'layers hold: {len(layers)} layers, every include looks down')
