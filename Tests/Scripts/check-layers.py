#!/usr/bin/env python3
"""Fails when a library source includes a header of a layer above its own or beside it, when folders include each
other in a circle at any level of the tree, or when a folder includes a sibling listed after it in its order.

The layers and their order come from cmake/Layers.cmake: a file may include headers of its own layer and of the
layers listed before it. Entries of one name are one layer spanning several folders, listed bottom first: a folder
of such a layer may include the folders listed before it. Generated headers belong to the layer of the folder they
are generated into.

Every folder is checked against its siblings: an include from a file below folder A of a parent to a header below
folder B of the same parent is an edge A -> B, and the parent's own files count as one more sibling ("." in an
order). The edges of every parent must form no circle. TAV_FOLDER_ORDERS in cmake/Layers.cmake gives the order of
the siblings that once formed circles, bottom first, as "<parent>:<child>,<child>,..." (further entries of the same
parent go on with its order); a listed folder may include only the listed siblings before it (and any unlisted one).
Usage: check-layers.py <source root>
"""
import os
import re
import sys

root = sys.argv[1]
text = open(os.path.join(root, 'cmake', 'Layers.cmake'), encoding='utf-8').read()


def read_list(name):
    match = re.search(r'set\(' + name + r'(.*?)\n\)', text, re.S)
    if not match:
        return []
    block = '\n'.join(line.split('#', 1)[0] for line in match.group(1).splitlines())
    return [tuple(item.split(':', 1)) for item in block.split() if ':' in item]


entries = read_list('TAV_LAYERS')
order = []
for name, _ in entries:
    if name not in order:
        order.append(name)
rank = {folder: order.index(name) for name, folder in entries}
names = {folder: name for name, folder in entries}
# The folders of one layer, bottom first, as an order of their common parent.
orders = {}
for name in order:
    folders = [folder for entry, folder in entries if entry == name]
    if len(folders) > 1:
        parent = os.path.dirname(folders[0])
        if any(os.path.dirname(folder) != parent for folder in folders):
            sys.exit(f'cmake/Layers.cmake: the folders of layer {name} do not share one parent')
        orders[parent] = [os.path.basename(folder) for folder in folders]
layer_parents = set(orders)
for parent, children in read_list('TAV_FOLDER_ORDERS'):
    if parent in layer_parents:
        sys.exit(f'cmake/Layers.cmake: the folders of {parent} are ordered by their layer already')
    # An order too long for one line goes on in the next entry of the same parent.
    orders.setdefault(parent, []).extend(children.split(','))


def layer_of(path):
    best = None
    for folder in rank:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def siblings(source, target):
    """The parent and the two siblings below it that hold source and target; None within one folder's own files."""
    a, b = source.split('/'), target.split('/')
    depth = 0
    while depth < min(len(a), len(b)) - 1 and a[depth] == b[depth]:
        depth += 1
    if depth == len(a) - 1 and depth == len(b) - 1:
        return None
    parent = '/'.join(a[:depth])
    return parent, (a[depth] if depth < len(a) - 1 else '.'), (b[depth] if depth < len(b) - 1 else '.')


def shown(parent, child):
    if child == '.':
        return f'{parent} (own files)' if parent else '(own files)'
    return f'{parent}/{child}' if parent else child


include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
problems = []
# parent -> child -> child -> the first include seen along that edge
edges = {}
seen_children = {}
deepest = 0
for top in sorted({folder.split('/')[0] for folder in rank}):
    for directory, subdirectories, files in os.walk(os.path.join(root, top)):
        subdirectories.sort()
        for file_name in sorted(files):
            if not file_name.endswith(('.h', '.hpp', '.c', '.cpp', '.inl', '.def')):
                continue
            path = os.path.relpath(os.path.join(directory, file_name), root).replace(os.sep, '/')
            deepest = max(deepest, path.count('/'))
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
                pair = siblings(path, match.group(1))
                if pair:
                    parent, source_child, target_child = pair
                    if source_child != target_child:
                        edges.setdefault(parent, {}).setdefault(source_child, {}).setdefault(
                            target_child, f'{path}:{number}')
                        seen_children.setdefault(parent, set()).update((source_child, target_child))
                if target != own and rank[target] > rank[own]:
                    problems.append(f'{path}:{number}: layer {names[own]} ({own}) reaches up to layer '
                                    f'{names[target]} ({target}) through "{match.group(1)}"')

# A listed folder includes only the listed siblings before it.
for parent, children in sorted(orders.items()):
    place = {child: index for index, child in enumerate(children)}
    for child in children:
        if child != '.' and not os.path.isdir(os.path.join(root, parent, child)):
            problems.append(f'cmake/Layers.cmake: {shown(parent, child)} is in the order of {parent} but not in the '
                            f'tree')
    for source_child, targets in sorted(edges.get(parent, {}).items()):
        for target_child, where in sorted(targets.items()):
            if source_child in place and target_child in place and place[target_child] > place[source_child]:
                problems.append(f'{where}: {shown(parent, source_child)} reaches up to {shown(parent, target_child)}, '
                                f'listed after it in the order of {parent}')


def find_cycles(graph):
    """Each strongly connected set of more than one node, as a sorted list."""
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
for parent in sorted(edges):
    graph = edges[parent]
    for component in find_cycles(graph):
        members = set(component)
        lines = [f'  {shown(parent, a)} -> {shown(parent, b)} ({graph[a][b]})' for a in component
                 for b in sorted(graph[a]) if b in members]
        problems.append('folders include each other in a circle: ' +
                        ', '.join(shown(parent, member) for member in component) + '\n' + '\n'.join(lines))

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
folders = sum(len(children) for children in seen_children.values())
print(f'layers hold: {len(order)} layers, every include looks down, {folders} folders at every level up to '
      f'{deepest} deep without a circle, {len(orders)} orders kept')
