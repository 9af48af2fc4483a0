#!/usr/bin/env python3
"""Fails on an include against the module direction.

The modules, bottom to top: util, platform, vulkan/records (the renderer's plain records, a
folder of vulkan but a library of its own), vulkan, engine, base, then the application
(app/src). A file may include headers of its own module and of the modules below it, except
that the records include util alone. Prints every offending `file:line` and exits 1; a folder
in core/src that is not a known module is an error too, so a new module has to be given its
place here first.
"""
import os
import re
import sys
import tempfile

ORDER = ['util', 'platform', 'vulkan/records', 'vulkan', 'engine', 'base', 'app']
# Modules that may include fewer than all those below them.
ONLY = {'vulkan/records': {'util'}}
# Folders inside a module that are modules of their own.
NESTED = ['vulkan/records']
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+/[^"]*)"')
SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inl')


def module_roots(root):
    src = os.path.join(root, 'core', 'src')
    for name in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, name)):
            yield name, os.path.join(src, name)
    app = os.path.join(root, 'app', 'src')
    if os.path.isdir(app):
        yield 'app', app


def module_of(path):
    """The module an include path ("vulkan/records/x.h") or a path below core/src names."""
    parts = path.replace(os.sep, '/').split('/')
    for nested in NESTED:
        if parts[:len(nested.split('/'))] == nested.split('/'):
            return nested
    return parts[0]


def offence(module, included, rank):
    if included not in rank or included == module:
        return None
    if rank[included] > rank[module]:
        return 'which sits above it'
    if module in ONLY and included not in ONLY[module]:
        return 'which it must not use'
    return None


def offences(root):
    rank = {name: i for i, name in enumerate(ORDER)}
    src = os.path.join(root, 'core', 'src')
    found = []
    for top, folder in module_roots(root):
        if top not in rank:
            found.append(f'{os.path.relpath(folder, root)}: not a known module')
            continue
        for dirpath, _, files in os.walk(folder):
            module = top if top == 'app' else module_of(os.path.relpath(dirpath, src))
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        included = module_of(m.group(1))
                        why = offence(module, included, rank)
                        if why:
                            found.append(f'{os.path.relpath(path, root)}:{number}: {module} '
                                         f'includes {included}, {why}')
    return found


def self_test():
    """The check on a small tree of its own: it must name exactly the bad lines."""
    files = {
        'core/src/util/a.h': '#include "util/b.h"\n',
        'core/src/platform/p.cpp': '#include "util/a.h"\n#include <vector>\n#include "engine/e.h"\n',
        'core/src/engine/e.h': '#include "vulkan/v.h"\n  #  include "base/ui.h"\n',
        'core/src/extra/x.h': '',
        'app/src/main.cpp': '#include "base/ui.h"\n#include "support/t.h"\n',
        'core/src/vulkan/records/r.h': ('#include "util/a.h"\n#include "vulkan/records/s.h"\n'
                                        '#include "vulkan/device.h"\n#include "platform/p.h"\n'),
        'core/src/vulkan/v.cpp': '#include "vulkan/records/r.h"\n#include "platform/p.h"\n',
        'core/src/platform/q.h': '#include "vulkan/records/r.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w') as f:
                f.write(text)
        got = [line.split(': ')[0] for line in offences(root)]
    want = [os.path.join('core', 'src', 'engine', 'e.h') + ':2',
            os.path.join('core', 'src', 'extra'),
            os.path.join('core', 'src', 'platform', 'p.cpp') + ':3',
            os.path.join('core', 'src', 'platform', 'q.h') + ':1',
            os.path.join('core', 'src', 'vulkan', 'records', 'r.h') + ':3',
            os.path.join('core', 'src', 'vulkan', 'records', 'r.h') + ':4']
    if sorted(got) != sorted(want):
        print(f'self test: expected {want}, got {got}')
        return 1
    return 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    found = offences(root)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) against the module order: ' + ' < '.join(ORDER))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
