#!/usr/bin/env python3
"""Holds Kestrow.dll's side-by-side assembly manifest against what its registration wrote: the
classes with their programmatic identifiers, threading model, type library and description, the
type library, and the interfaces with their marshaller, all as in an export (reg export, UTF-16)
of the registered machine's classes. Prints each difference; exits 1 if there is any.

  manifest_registry.py MANIFEST EXPORT.reg
"""

import re
import sys
import xml.etree.ElementTree as ET

NS = {'asm': 'urn:schemas-microsoft-com:asm.v1'}
KEY = re.compile(r'^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\(.*)\]$', re.I)
VALUE = re.compile(r'^(@|"((?:[^"\\]|\\.)*)")="((?:[^"\\]|\\.)*)"$')


def read_export(path):
    """{key below Classes, lower case: {value name, lower case ('' for the default): text}}."""
    with open(path, 'rb') as f:
        text = f.read().decode('utf-16')
    keys, current = {}, None
    for line in text.splitlines():
        m = KEY.match(line)
        if m:
            current = keys.setdefault(m.group(1).lower(), {})
            continue
        m = VALUE.match(line)
        if m and current is not None:
            name = '' if m.group(1) == '@' else m.group(2).lower()
            current[name] = re.sub(r'\\(.)', r'\1', m.group(3))
    return keys


def registered(keys, libid):
    """The classes, type library versions and interfaces that name the library."""
    classes, interfaces = {}, {}
    for key, values in keys.items():
        parts = key.split('\\')
        if len(parts) == 3 and parts[0] == 'clsid' and parts[2] == 'typelib' and values.get('', '').upper() == libid:
            base = 'clsid\\' + parts[1]
            classes[parts[1].upper()] = {
                'progid': keys.get(base + '\\progid', {}).get(''),
                'threadingModel': keys.get(base + '\\inprocserver32', {}).get('threadingmodel'),
                'tlbid': libid,
                'description': keys.get(base, {}).get(''),
            }
        if len(parts) == 3 and parts[0] == 'interface' and parts[2] == 'typelib' and values.get('', '').upper() == libid:
            base = 'interface\\' + parts[1]
            interfaces[parts[1].upper()] = {
                'name': keys.get(base, {}).get(''),
                'proxyStubClsid32': (keys.get(base + '\\proxystubclsid32', {}).get('') or '').upper(),
                'tlbid': libid,
            }
    versions = sorted(k.split('\\')[2] for k in keys if re.fullmatch(r'typelib\\' + re.escape(libid.lower()) + r'\\[^\\]+', k))
    # The programmatic identifiers lead back to their classes.
    for clsid, c in classes.items():
        if c['progid'] is not None and keys.get(c['progid'].lower() + '\\clsid', {}).get('', '').upper() != clsid:
            c['progid'] = None
    return classes, versions, interfaces


def from_manifest(path):
    root = ET.parse(path).getroot()
    typelibs = root.findall('asm:file/asm:typelib', NS)
    libid = typelibs[0].get('tlbid').upper() if typelibs else None
    classes = {c.get('clsid').upper(): {'progid': c.get('progid'), 'threadingModel': c.get('threadingModel'),
                                        'tlbid': (c.get('tlbid') or '').upper(), 'description': c.get('description')}
               for c in root.findall('asm:file/asm:comClass', NS)}
    versions = sorted(t.get('version') for t in typelibs)
    interfaces = {i.get('iid').upper(): {'name': i.get('name'), 'proxyStubClsid32': (i.get('proxyStubClsid32') or '').upper(),
                                         'tlbid': (i.get('tlbid') or '').upper()}
                  for i in root.findall('asm:comInterfaceExternalProxyStub', NS)}
    return libid, classes, versions, interfaces


def compare(what, manifest, registry):
    problems = []
    for key in sorted(set(manifest) | set(registry)):
        if manifest.get(key) != registry.get(key):
            problems.append(f'{what} {key}: manifest {manifest.get(key)}, registry {registry.get(key)}')
    return problems


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    libid, classes, versions, interfaces = from_manifest(argv[1])
    if libid is None:
        print('manifest: no type library')
        return 1
    reg_classes, reg_versions, reg_interfaces = registered(read_export(argv[2]), libid)
    problems = compare('class', classes, reg_classes) + compare('interface', interfaces, reg_interfaces)
    if versions != reg_versions:
        problems.append(f'type library versions: manifest {versions}, registry {reg_versions}')
    if not reg_classes or not reg_interfaces:
        problems.append('registry: nothing registered for the library')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
