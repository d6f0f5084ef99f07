#!/usr/bin/env python3
"""Fails when a library source includes a header of a layer above its own or beside it, or when folders include
each other in a circle.

The layers and their order come from cmake/Layers.cmake: a file may include headers of its own layer and of the
layers listed before it. Entries of one name are one layer spanning several folders. Generated headers belong to the
layer of the folder they are generated into. The folders are the second level of the tree (Core/Text, Net/Http,
Sdk/Services, ...); their include graph must have no cycle, inside a layer as well as across layers.
Usage: check-layers.py <source root>
"""
import os
import re
import sys

root = sys.argv[1]
text = open(os.path.join(root, 'cmake', 'Layers.cmake'), encoding='utf-8').read()
block = re.search(r'set\(TAV_LAYERS(.*?)\n\)', text, re.S).group(1)
block = '\n'.join(line.split('#', 1)[0] for line in block.splitlines())
entries = [tuple(item.split(':', 1)) for item in block.split() if ':' in item]
order = []
for name, _ in entries:
    if name not in order:
        order.append(name)
rank = {folder: order.index(name) for name, folder in entries}
names = {folder: name for name, folder in entries}


def layer_of(path):
    best = None
    for folder in rank:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def folder_of(path):
    parts = path.split('/')
    return '/'.join(parts[:2]) if len(parts) > 2 else parts[0]


include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
problems = []
# folder -> folder -> the first include seen along that edge
edges = {}
for top in sorted({folder.split('/')[0] for folder in rank}):
    for directory, subdirectories, files in os.walk(os.path.join(root, top)):
        subdirectories.sort()
        for file_name in sorted(files):
            if not file_name.endswith(('.h', '.hpp', '.c', '.cpp', '.inl', '.def')):
                continue
            path = os.path.relpath(os.path.join(directory, file_name), root).replace(os.sep, '/')
            own = layer_of(path)
            if own is None:
                problems.append(f'{path}: in no layer of cmake/Layers.cmake')
                continue
            for number, line in enumerate(open(os.path.join(root, path), encoding='utf-8', errors='replace'), 1):
                match = include.match(line)
                if not match:
                    continue
                target = layer_of(match.group(1))
                if target is None:
                    continue
                source_folder, target_folder = folder_of(path), folder_of(match.group(1))
                if source_folder != target_folder:
                    edges.setdefault(source_folder, {}).setdefault(target_folder, f'{path}:{number}')
                if target != own and rank[target] > rank[own]:
                    problems.append(f'{path}:{number}: layer {names[own]} ({own}) reaches up to layer '
                                    f'{names[target]} ({target}) through "{match.group(1)}"')


def find_cycles(graph):
    """Each strongly connected set of more than one folder, as a list of folders in a circle."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, {})):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


sys.setrecursionlimit(10000)
for component in find_cycles(edges):
    members = set(component)
    lines = [f'  {a} -> {b} ({edges[a][b]})' for a in component for b in sorted(edges[a]) if b in members]
    problems.append('folders include each other in a circle: ' + ', '.join(component) + '\n' + '\n'.join(lines))

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f'layers hold: {len(order)} layers, every include looks down, {len(edges)} folders without a circle')
