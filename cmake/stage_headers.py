#!/usr/bin/env python3
"""Lays out the headers that the Linux package installs, as a consumer includes them.

  stage_headers.py OUT SOURCE_DIR --layers host,core,... [--exclude PATH...] --generated FILE...

The source tree includes its headers from its root ("core/store.h"), the platform's stand-ins by
their Windows names (<windows.h>, from host/native/include) and the generated headers by name
("kestrow_idl.h"). Installed, every header lives under include/kestrow and includes the others as
<kestrow/...>, so that a consumer's include path holds include/ alone and none of the library's
generic names meets the consumer's own:

  include/kestrow/kestrow.hpp, export.hpp   the plain C++ interface (include/kestrow of the tree)
  include/kestrow/core/store.h, api/...     the library's layers
  include/kestrow/platform/windows.h, ...   the stand-ins for the COM and Automation platform
  include/kestrow/kestrow_idl.h, ...        the generated headers

--exclude leaves out headers of the layers that no consumer includes: those that only the Windows
build uses ("api/com/type_info.h") and those that only one source file of the library includes.
OUT receives the rewritten headers (emptied first). An include in quotes that names no installed
header fails the step: the installed header would not compile.
"""

import argparse
import os
import re
import shutil
import sys

INCLUDE = re.compile(r'^([ \t]*#[ \t]*include[ \t]*)(<([^>\n]+)>|"([^"\n]+)")', re.M)


def headers_under(root, exclude=()):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if os.path.join(folder, d) not in exclude)
        for name in sorted(files):
            if name.endswith(('.h', '.hpp')):
                yield os.path.join(folder, name)


def collect(source, layers, excluded, generated):
    """The installed headers: {path under include/: the file it is made from}."""
    installed = {}

    def add(target, path):
        if target in installed:
            raise SystemExit(f'stage_headers: {installed[target]} and {path} would both install as {target}')
        installed[target] = path

    plain = os.path.join(source, 'include', 'kestrow')
    for path in headers_under(plain):
        add('kestrow/' + os.path.relpath(path, plain).replace(os.sep, '/'), path)
    native = os.path.join(source, 'host', 'native')
    for layer in layers:
        for path in headers_under(os.path.join(source, layer), exclude={native}):
            if os.path.relpath(path, source).replace(os.sep, '/') in excluded:
                continue
            add('kestrow/' + os.path.relpath(path, source).replace(os.sep, '/'), path)
    for path in headers_under(os.path.join(native, 'include')):
        add('kestrow/platform/' + os.path.basename(path), path)
    for path in generated:
        add('kestrow/' + os.path.basename(path), path)
    return installed


def spellings(installed):
    """How the source tree names each installed header: {spelling: path under include/}."""
    names = {}
    for target in installed:
        names[target] = target                                      # <kestrow/kestrow.hpp>
        inner = target[len('kestrow/'):]
        if inner.startswith('platform/'):
            names[inner[len('platform/'):]] = target                # <windows.h>
        else:
            names[inner] = target                                   # "core/store.h", "kestrow_idl.h"
    return names


def rewrite(text, target, names, problems):
    folder = os.path.dirname(target)

    def replace(m):
        angled, quoted = m.group(3), m.group(4)
        name = angled or quoted
        mapped = names.get(name)
        if mapped is None and quoted:
            # A header beside the including one.
            mapped = names.get(os.path.normpath(os.path.join(folder, name)).replace(os.sep, '/'))
        if mapped is None:
            if quoted:
                problems.append(f'{target}: #include "{name}" names no installed header')
            return m.group(0)                                       # a system header
        return f'{m.group(1)}<{mapped}>'

    return INCLUDE.sub(replace, text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('out')
    parser.add_argument('source')
    parser.add_argument('--layers', required=True)
    parser.add_argument('--exclude', nargs='*', default=[])
    parser.add_argument('--generated', nargs='*', default=[])
    args = parser.parse_args(argv[1:])

    installed = collect(args.source, [l for l in args.layers.split(',') if l], set(args.exclude), args.generated)
    names = spellings(installed)
    problems = []
    shutil.rmtree(args.out, ignore_errors=True)
    for target, path in sorted(installed.items()):
        with open(path, encoding='utf-8', newline='') as f:
            text = rewrite(f.read(), target, names, problems)
        out = os.path.join(args.out, target)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, 'w', encoding='utf-8', newline='') as f:
            f.write(text)
    if problems:
        sys.stderr.write('stage_headers: ' + '\nstage_headers: '.join(problems) + '\n')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
