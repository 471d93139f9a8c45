#!/usr/bin/env python3
"""Writes docs/reference.md, the reference of every class, interface, member and error.

  tools/reference_gen.py           writes docs/reference.md, and the table of errors in
                                   docs/windows.md (between its two markers)
  tools/reference_gen.py --check   regenerates both and compares them with the files; status 1
                                   and a diff when they differ

From api/kestrow.idl (read with api/idl_gen.py's parser): the library, the classes, the
interfaces with their members, parameters, defaults, results and help strings, and the
enumerations with their members' help strings. From api/reference.txt: the errors each member
raises, and what the host's compare method's members mean. From the library's messages
(host/messages.rc and host/messages.h) and the host's descriptions (host/error.cpp): the text of
every error number.
"""

import argparse
import difflib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'api'))
import idl_gen  # noqa: E402

OBJECT_ERROR = 0x80040000  # vbObjectError
CONTROL_ERROR = 0x800A0000  # how a plain number the library raises reaches JScript
# Plain numbers that reach JScript as the status they came from.
JSCRIPT_STATUS = {7: '0x8007000E (`E_OUTOFMEMORY`)', 13: '0x80020005 (`DISP_E_TYPEMISMATCH`) or 0x800A000D'}

# The order in which the interfaces are described: the classes' own first.
INTERFACE_ORDER = ['_CKestrow', '_CCollectionString', '_GCasts', 'IKestrowSettings', 'IKestrow_VB5',
                   'IVBCollection', 'IKestrowItem', 'IKestrowSite']


def unquote(tokens):
    """The text of a string attribute such as helpstring("...")."""
    text = ''.join(tokens)
    if len(text) >= 2 and text[0] == '"':
        text = bytes(text[1:-1], 'utf-8').decode('unicode_escape')
    return text


def helpstring(attrs):
    return unquote(attrs['helpstring']) if 'helpstring' in attrs else ''


# ---- Inputs besides the IDL ----

def read_reference_data(path):
    errors, notes, enumhelp, raisers = {}, {}, {}, {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            word, rest = line.split(None, 1)
            if word == 'enumhelp':
                name, text = rest.split(None, 1)
                enumhelp[name] = text
                continue
            if word == 'raisedby':
                name, text = rest.split(None, 1)
                raisers[name] = text
                continue
            itf, member, rest = (rest.split(None, 2) + [''])[:3]
            name, _, kind = member.partition(':')
            key = (itf, name, kind)
            if word == 'errors':
                errors[key] = rest.split()
            elif word == 'note':
                notes[key] = rest
            else:
                raise SyntaxError(f'{path}:{number}: unknown line {word!r}')
    return errors, notes, enumhelp, raisers


def c_string(text):
    return bytes(text, 'utf-8').decode('unicode_escape')


def read_messages(rc_path, header_path):
    """The library's own messages by error code (resource id + 7900)."""
    with open(header_path, encoding='utf-8') as f:
        defines = {m.group(1): c_string(m.group(2))
                   for m in re.finditer(r'#define\s+(\w+)\s+"((?:[^"\\]|\\.)*)"', f.read())}
    with open(rc_path, encoding='utf-8') as f:
        return {int(m.group(1)) + 7900: defines[m.group(2)]
                for m in re.finditer(r'^\s*(\d+)\s+(\w+)\s*$', f.read(), re.M)}


def read_descriptions(path):
    """The host's descriptions of its error numbers, as the library gives them."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    block = text[text.index('kDescriptions[]'):]
    block = block[:block.index('};')]
    return {int(m.group(1)): c_string(m.group(2))
            for m in re.finditer(r'\{(\d+),\s*OLESTR\("((?:[^"\\]|\\.)*)"\)\}', block)}


# ---- Declarations ----

SIMPLE_TYPES = {'VARIANT': 'Variant', 'BSTR': 'String', 'long': 'Long', 'short': 'Integer',
                'VARIANT_BOOL': 'Boolean', 'IDispatch': 'Object', 'IUnknown': 'IUnknown',
                'IEnumVARIANT': 'IEnumVARIANT'}


def vb_type(type_, idl):
    """(type name, is an array) of a parameter or result type, pointers taken off."""
    m = re.fullmatch(r'SAFEARRAY\((\w+)\)\**', type_)
    if m:
        return SIMPLE_TYPES[m.group(1)], True
    base = type_.rstrip('*')
    if base in SIMPLE_TYPES:
        return SIMPLE_TYPES[base], False
    if base in idl['enums'] or base in idl['interfaces']:
        return base, False
    raise SyntaxError(f'no type name for {type_}')


def default_text(param, idl):
    text = ''.join(param['attrs']['defaultvalue'])
    if param['type'] == 'VARIANT_BOOL':
        return 'False' if int(text, 0) == 0 else 'True'
    return text


def parameter_text(param, idl):
    attrs = param['attrs']
    name, is_array = vb_type(param['type'], idl)
    # Values, Strings and arrays go by reference; numbers, Booleans and objects by value.
    by = 'ByVal ' if not param['type'].endswith('*') or idl_gen.interface_name(param['type'], idl, 1) else ''
    text = f'{by}{param["name"]}{"()" if is_array else ""} As {name}'
    if 'in' in attrs and 'out' in attrs:
        text += ' (in/out)'
    if 'optional' in attrs:
        if 'defaultvalue' in attrs:
            text += f' = {default_text(param, idl)}'
        text = f'[{text}]'
    return text


KIND_WORDS = {'kGet': 'get', 'kLet': 'let', 'kSet': 'set', 'kMethod': ''}


def member_groups(itf):
    """The members that clients call, a property's sides grouped under its name, in table order."""
    groups, order = {}, []
    for m in itf['members']:
        if 'restricted' in m['attrs']:
            continue
        kind, _ = idl_gen.kind_of(m)
        if m['name'] not in groups:
            groups[m['name']] = []
            order.append(m['name'])
        groups[m['name']].append((kind, m))
    return [(name, sorted(groups[name], key=lambda side: SIDE_ORDER[side[0]])) for name in order]


def declaration(name, sides, idl):
    kinds = [k for k, _ in sides]
    if kinds == ['kMethod']:
        m = sides[0][1]
        inputs = [p for p in m['params'] if 'retval' not in p['attrs']]
        retval = [p for p in m['params'] if 'retval' in p['attrs']]
        args = ', '.join(parameter_text(p, idl) for p in inputs)
        if retval:
            t, is_array = vb_type(retval[0]['type'], idl)
            return f'Function {name}({args}) As {t}{"()" if is_array else ""}'
        return f'Sub {name}({args})'
    # A property: the index parameters of its get (or, without a get, of its let or set), and
    # its type from the get's result or the new value.
    words = '/'.join(w.capitalize() for w in ('get', 'let', 'set') if f'k{w.capitalize()}' in kinds)
    getter = next((m for k, m in sides if k == 'kGet'), None)
    if getter is not None:
        inputs = [p for p in getter['params'] if 'retval' not in p['attrs']]
        value = [p for p in getter['params'] if 'retval' in p['attrs']][0]
    else:
        m = sides[0][1]
        inputs, value = m['params'][:-1], m['params'][-1]
    t, is_array = vb_type(value['type'], idl)
    args = ', '.join(parameter_text(p, idl) for p in inputs)
    return f'Property {words} {name}{f"({args})" if args else ""} As {t}{"()" if is_array else ""}'


def dispid_text(m):
    n = int(m['attrs']['id'][0], 0)
    if n >= 0x80000000:
        n -= 0x100000000
    if n == 0:
        return '0 (default)'
    if n == -4:
        return '-4 (enumerator)'
    return f'0x{n:08x}'


def error_ref(token):
    if token == 'notimpl':
        return '`E_NOTIMPL`'
    if token.startswith('plain:'):
        return f'{token[6:]} (plain)'
    return token


SIDE_ORDER = {'kMethod': 0, 'kGet': 1, 'kLet': 2, 'kSet': 3}


def member_errors(itf_name, name, sides, errors, notes):
    """The errors of every side, then the notes, as one cell."""
    per_side = []
    for kind, _ in sides:
        word = KIND_WORDS[kind]
        per_side.append((word, errors.get((itf_name, name, word), errors.get((itf_name, name, ''), []))))
    cell = ''
    if all(tokens == per_side[0][1] for _, tokens in per_side):
        cell = ', '.join(error_ref(t) for t in per_side[0][1])
    else:
        cell = '; '.join(f'{w}: ' + ', '.join(error_ref(t) for t in tokens) for w, tokens in per_side if tokens)
    texts = []
    for key in [(itf_name, name, '')] + [(itf_name, name, KIND_WORDS[k]) for k, _ in sides]:
        if key in notes and notes[key] not in texts:
            texts.append(notes[key])
    if texts:
        cell = f'{cell}. {" ".join(texts)}' if cell else ' '.join(texts)
    return cell


def escape(text):
    return text.replace('|', '\\|').replace('\n', ' ')


# ---- The document ----

def generate(idl, errors, notes, enumhelp, raisers, messages, descriptions):
    lib = idl['library']
    lines = ['# Kestrow reference', '',
             '<!-- Generated by tools/reference_gen.py from api/kestrow.idl, api/reference.txt and the '
             "library's messages: do not edit, run tools/reference_gen.py. -->", '',
             'Every class, interface and member of the type library, with the errors each member raises. '
             'Declarations are written in the style of the object browsers of VBA and VB6; `[...]` marks an '
             'optional parameter and `= x` its default. `docs/windows.md` shows how to create the objects '
             'and how errors reach each host.', '',
             '## Library', '',
             '| Name | Identifier | Version | Help string |', '|---|---|---|---|',
             f"| `{lib['name']}` | {{{lib['uuid']}}} | {''.join(lib['attrs'].get('version', []))} | "
             f"{escape(helpstring(lib['attrs']))} |", '',
             '## Classes', '',
             '| Class | Programmatic identifier | Class identifier | Default interface | Further interfaces | '
             'Help string |', '|---|---|---|---|---|---|']
    for cc in idl['coclasses']:
        others = ', '.join(f'`{i}`' for i in cc['interfaces'] if i != cc['default']) or 'none'
        note = ' (application object: its members can be called without naming an object)' \
            if 'appobject' in cc['attrs'] else ''
        lines.append(f"| `{cc['name']}` | `{lib['name']}.{cc['name']}` | {{{cc['uuid']}}} | `{cc['default']}` | "
                     f"{others} | {escape(helpstring(cc['attrs']))}{note} |")
    lines += ['', '## Enumerations', '']
    for name, values in idl['enums'].items():
        attrs = idl['enum_attrs'][name]
        ident = f", identifier {{{idl_gen.uuid_of(attrs)}}}" if 'uuid' in attrs else ''
        lines += [f'### {name}', '', f'{escape(helpstring(attrs))}{ident}.', '',
                  '| Member | Value | Help string |', '|---|---|---|']
        for member, value in values.items():
            lines.append(f'| `{member}` | {value} | {escape(enumhelp.get(member, ""))} |')
        lines.append('')
    lines += ['## Interfaces', '']
    names = [n for n in INTERFACE_ORDER if n in idl['interfaces']]
    names += [n for n in idl['interfaces'] if n not in names]
    for itf_name in names:
        itf = idl['interfaces'][itf_name]
        attrs = itf['attrs']
        flags = [f for f in ('dual', 'hidden', 'nonextensible', 'oleautomation') if f in attrs]
        implementers = [cc['name'] for cc in idl['coclasses'] if itf_name in cc['interfaces']]
        lines += [f'### {itf_name}', '']
        about = helpstring(attrs) or "The host's own collection interface."
        lines.append(escape(about) + '.' if not about.endswith('.') else escape(about))
        lines.append('')
        lines.append(f"Identifier {{{idl_gen.uuid_of(attrs)}}}, based on `{itf['base']}`"
                     + (f", {', '.join(flags)}" if flags else '')
                     + (f"; implemented by {', '.join(f'`{c}`' for c in implementers)}." if implementers
                        else '; implemented by client objects, called by the library.'))
        lines += ['', '| Member | Dispatch identifier | Declaration | Errors | Help string |',
                  '|---|---|---|---|---|']
        for name, sides in member_groups(itf):
            first = sides[0][1]
            hidden = ' (hidden)' if 'hidden' in first['attrs'] else ''
            lines.append(f'| `{name}`{hidden} | {dispid_text(first)} | `{declaration(name, sides, idl)}` | '
                         f'{escape(member_errors(itf_name, name, sides, errors, notes))} | '
                         f'{escape(helpstring(first["attrs"]))} |')
        lines.append('')
    lines += errors_section(errors, raisers, messages, descriptions)
    return '\n'.join(lines) + '\n'


def errors_section(errors, raisers, messages, descriptions):
    lines = ['## Errors', '',
             'A number the library raises reaches VBA, VB6 and VBScript as `Err.Number` = '
             '`vbObjectError + n` (&H80040000 + n) and JScript as `e.number` with the same bits '
             '(`e.number >>> 0` shows it unsigned); a plain number (93, and the host\'s own errors) '
             'reaches VBA, VB6 and VBScript as itself, and JScript as the status the table shows. The library\'s '
             'messages fill `%s1` and `%s2` with the arguments shown.', '',
             ] + error_table(errors, raisers, messages, descriptions, with_raisers=True)
    lines += ['',
              'Besides these, a member that runs client code (an '
              "argument's default property, an item's `IKestrowItem` members, a site's `RestoreItem`, a "
              'stored object loading itself) passes on that code\'s errors as it raised them, but for '
              '`Sort`, `Find` and `FindItems` of a `CKestrow`, which treat such an item as equal or as not '
              'matching; and the host itself refuses a call before it reaches the library with its own plain '
              'numbers: 438 for an unknown member, 449 or 450 for missing or extra arguments, 13 for an '
              'argument that does not convert to the parameter\'s type.', '']
    return lines


def error_table(errors, raisers, messages, descriptions, with_raisers):
    """The table of every error number a member raises, with its message."""
    raised = {}
    for (itf, name, kind), tokens in errors.items():
        for t in tokens:
            members = raised.setdefault(t, {}).setdefault(itf, [])
            if name not in members:
                members.append(name)

    def sort_key(token):
        if token == 'notimpl':
            return (2, 0)
        if token.startswith('plain:'):
            return (1, int(token[6:]))
        return (0, int(token))

    head = '| Number | `Err.Number` | JScript `e.number >>> 0` | Message |'
    lines = [head + (' Raised by |' if with_raisers else ''), '|---|---|---|---|' + ('---|' if with_raisers else '')]
    for token in sorted(set(raised) | set(raisers), key=sort_key):
        where = raisers.get(token) or '; '.join(
            f'`{itf}`: ' + ', '.join(f'`{m}`' for m in members) for itf, members in raised[token].items())
        if token == 'notimpl':
            row = ['`E_NOTIMPL`', '&H80004001 (VBScript under Wine: 445)', '0x80004001', 'Not implemented']
        else:
            n = int(token[6:]) if token.startswith('plain:') else int(token)
            message = messages.get(n) or descriptions.get(n)
            if message is None:
                raise SyntaxError(f'no message for error {n}')
            message = escape(message.replace('\n\n', ' (two line feeds) '))
            if token.startswith('plain:'):
                row = [f'{n} (plain)', str(n), JSCRIPT_STATUS.get(n, f'0x{CONTROL_ERROR + n:08X}'), message]
            else:
                row = [str(n), f'&H{OBJECT_ERROR | n:08X}', f'0x{OBJECT_ERROR | n:08X}', message]
        if with_raisers:
            row.append(where)
        lines.append('| ' + ' | '.join(row) + ' |')
    return lines


# The block of docs/windows.md that holds the table of errors.
WINDOWS_BEGIN = '<!-- begin: errors, generated by tools/reference_gen.py -->'
WINDOWS_END = '<!-- end: errors -->'


def with_error_table(text, table):
    """text with the lines between the two markers replaced by the table."""
    begin, end = text.index(WINDOWS_BEGIN) + len(WINDOWS_BEGIN), text.index(WINDOWS_END)
    return text[:begin] + '\n' + '\n'.join(table) + '\n' + text[end:]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--check', action='store_true',
                        help='compare instead of writing; status 1 and a diff when they differ')
    args = parser.parse_args(argv[1:])
    with open(os.path.join(ROOT, 'api', 'kestrow.idl'), encoding='utf-8') as f:
        idl = idl_gen.parse(f.read())
    errors, notes, enumhelp, raisers = read_reference_data(os.path.join(ROOT, 'api', 'reference.txt'))
    # The library's own enumeration members carry their help strings in the IDL.
    for members in idl['enum_help'].values():
        for member, text in members.items():
            if member in enumhelp:
                raise SyntaxError(f'api/reference.txt gives {member} a help string, which kestrow.idl already gives')
            enumhelp[member] = text
    messages = read_messages(os.path.join(ROOT, 'host', 'messages.rc'), os.path.join(ROOT, 'host', 'messages.h'))
    descriptions = read_descriptions(os.path.join(ROOT, 'host', 'error.cpp'))
    for itf, name, _ in list(errors) + list(notes):
        if itf not in idl['interfaces'] or not any(m['name'] == name for m in idl['interfaces'][itf]['members']):
            raise SyntaxError(f'api/reference.txt names {itf}.{name}, which kestrow.idl does not declare')
    outputs = {}
    outputs['docs/reference.md'] = generate(idl, errors, notes, enumhelp, raisers, messages, descriptions)
    windows = os.path.join(ROOT, 'docs', 'windows.md')
    with open(windows, encoding='utf-8') as f:
        outputs['docs/windows.md'] = with_error_table(
            f.read(), error_table(errors, raisers, messages, descriptions, with_raisers=False))
    status = 0
    for name, text in outputs.items():
        path = os.path.join(ROOT, name)
        if not args.check:
            with open(path, 'w', encoding='utf-8', newline='\n') as f:
                f.write(text)
            continue
        try:
            with open(path, encoding='utf-8') as f:
                current = f.read()
        except FileNotFoundError:
            current = ''
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                                       name, 'regenerated'))
            print(f'{name} is not current: run tools/reference_gen.py', file=sys.stderr)
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv))
