#!/usr/bin/env python3
"""Generates, from the library's IDL, what the build needs besides widl's header and type library.

  idl_gen.py tables IDL OUT.cpp   the dispatch tables of the interfaces the library's classes
                                  implement (api/dispatch/dispatch_tables.h), for the Linux build's
                                  dispatcher and the Windows test that holds them against the
                                  type library
  idl_gen.py guids IDL OUT.sh     the identifiers as shell variables, for the client scripts
  idl_gen.py classes IDL OUT.h    the classes' names and identifiers as a C++ table, for the
                                  kestrow command, which names the library's own classes
  idl_gen.py header IDL WIDL.h OUT.h
                                  widl's header without the classes as C++ types: widl declares
                                  each coclass as a global class of its name (typedef class
                                  CKestrow CKestrow; class CKestrow;), which nothing uses (the
                                  classes go by their CLSID_ constants) and which meets the
                                  library's own classes of those names and a program's
  idl_gen.py assembly IDL ARCH OUT.manifest
                                  the side-by-side assembly manifest of Kestrow.dll for one
                                  architecture (amd64 or x86): what registration writes, for
                                  activation without the registry
  idl_gen.py application IDL OUT.manifest
                                  an application manifest that depends on that assembly

It reads the subset of IDL that kestrow.idl is written in: attribute lists, typedef'd
enumerations (with the help strings of their members, which stand in comments because widl
refuses them: parse() gives them as enum_help), interfaces with their members, coclasses and the
library block.
"""

import re
import sys
from xml.sax.saxutils import quoteattr

TOKEN = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"(?:[^"\\]|\\.)*"'
                   r'|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}'
                   r'|0x[0-9A-Fa-f]+|-?\d+|[A-Za-z_][A-Za-z0-9_]*|.', re.S)


# An attribute list in a comment, /* [helpstring("...")] */, where widl takes none (before an
# enumeration member): read as if it stood outside the comment.
COMMENTED_ATTRIBUTES = re.compile(r'/\*\s*(\[.*\])\s*\*/', re.S)


def tokenize(text):
    out = []
    for m in TOKEN.finditer(text):
        t = m.group(0)
        commented = COMMENTED_ATTRIBUTES.fullmatch(t)
        if commented:
            out.extend(tokenize(commented.group(1)))
            continue
        if t.isspace() or t.startswith('//') or t.startswith('/*'):
            continue
        out.append(t)
    return out


def string_value(token):
    """The text of a string literal token."""
    if len(token) < 2 or token[0] != '"' or token[-1] != '"':
        raise SyntaxError(f'expected a string, found {token!r}')
    return re.sub(r'\\(.)', r'\1', token[1:-1])


class Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.i = 0

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def next(self):
        tok = self.t[self.i]
        self.i += 1
        return tok

    def expect(self, tok):
        got = self.next()
        if got != tok:
            raise SyntaxError(f'expected {tok!r}, found {got!r} near token {self.i}')

    def balanced(self, open_, close):
        """The tokens up to the matching close bracket (the open one already taken)."""
        depth, out = 1, []
        while True:
            tok = self.next()
            if tok == open_:
                depth += 1
            elif tok == close:
                depth -= 1
                if depth == 0:
                    return out
            out.append(tok)

    def attributes(self):
        """An optional [name, name(args), ...] list as {name: [arg tokens]}."""
        attrs = {}
        if self.peek() != '[':
            return attrs
        self.next()
        inner = self.balanced('[', ']')
        j = 0
        while j < len(inner):
            name = inner[j]
            j += 1
            args = []
            if j < len(inner) and inner[j] == '(':
                depth, j = 1, j + 1
                while depth:
                    if inner[j] == '(':
                        depth += 1
                    elif inner[j] == ')':
                        depth -= 1
                        if depth == 0:
                            j += 1
                            break
                    args.append(inner[j])
                    j += 1
            attrs[name] = args
            if j < len(inner) and inner[j] == ',':
                j += 1
        return attrs


def uuid_of(attrs):
    return ''.join(attrs['uuid']).upper()


def parse(text):
    p = Parser(tokenize(text))
    idl = {'enums': {}, 'enum_help': {}, 'interfaces': {}, 'coclasses': [], 'library': None}
    while p.peek() is not None:
        tok = p.peek()
        if tok in ('import', 'importlib'):
            while p.next() != ';':
                pass
            continue
        if tok == 'library':
            p.next()
            p.next()
            p.expect('{')
            continue
        if tok in ('}', ';'):
            p.next()
            continue
        attrs = p.attributes()
        kind = p.next()
        if kind == 'library':
            idl['library'] = {'name': p.next(), 'uuid': uuid_of(attrs), 'attrs': attrs}
            p.expect('{')
        elif kind == 'typedef':
            typedef(p, idl)
        elif kind == 'interface':
            name = p.next()
            if p.peek() == ';':  # a forward declaration
                p.next()
                continue
            p.expect(':')
            base = p.next()
            p.expect('{')
            members = []
            while p.peek() != '}':
                members.append(member(p))
            p.expect('}')
            idl['interfaces'][name] = {'name': name, 'base': base, 'attrs': attrs, 'members': members}
        elif kind == 'coclass':
            name = p.next()
            p.expect('{')
            implemented, default = [], None
            while p.peek() != '}':
                iattrs = p.attributes()
                p.expect('interface')
                implemented.append(p.next())
                if 'default' in iattrs:
                    default = implemented[-1]
                p.expect(';')
            p.expect('}')
            idl['coclasses'].append({'name': name, 'uuid': uuid_of(attrs), 'interfaces': implemented,
                                     'default': default or implemented[0], 'attrs': attrs})
        else:
            raise SyntaxError(f'unexpected {kind!r}')
    return idl


def typedef(p, idl):
    attrs = p.attributes()
    p.expect('enum')
    name = p.next()
    p.expect('{')
    values, help_strings = {}, {}
    while p.peek() != '}':
        member_attrs = p.attributes()
        member_name = p.next()
        p.expect('=')
        values[member_name] = int(p.next(), 0)
        if 'helpstring' in member_attrs:
            help_strings[member_name] = string_value(''.join(member_attrs['helpstring']))
        if p.peek() == ',':
            p.next()
    p.expect('}')
    p.next()  # the typedef's name
    p.expect(';')
    idl['enums'][name] = values
    idl['enum_help'][name] = help_strings
    idl.setdefault('enum_attrs', {})[name] = attrs


def member(p):
    attrs = p.attributes()
    p.expect('HRESULT')
    name = p.next()
    p.expect('(')
    params = []
    while p.peek() != ')':
        pattrs = p.attributes()
        tokens, depth = [], 0
        while depth > 0 or p.peek() not in (',', ')'):
            tok = p.next()
            depth += {'(': 1, ')': -1}.get(tok, 0)
            tokens.append(tok)
        params.append({'attrs': pattrs, 'type': ''.join(tokens[:-1]), 'name': tokens[-1]})
        if p.peek() == ',':
            p.next()
    p.expect(')')
    p.expect(';')
    return {'attrs': attrs, 'name': name, 'params': params}


# ---- Dispatch tables ----

KINDS = {'propget': ('kGet', 'get_'), 'propput': ('kLet', 'put_'), 'propputref': ('kSet', 'putref_')}


def kind_of(m):
    for attr, (kind, prefix) in KINDS.items():
        if attr in m['attrs']:
            return kind, prefix
    return 'kMethod', ''


def dispid(m):
    text = m['attrs']['id'][0]
    n = int(text, 0)
    if n >= 0x80000000:
        n -= 0x100000000
    return 'DISPID_NEWENUM' if n == -4 else (hex(n) if n > 9 else str(n))


def default_value(param, idl):
    text = ''.join(param['attrs']['defaultvalue'])
    for values in idl['enums'].values():
        if text in values:
            return values[text]
    return int(text, 0)


def interface_name(type_, idl, stars):
    """The interface a pointer type names (IKestrowSite* with stars 1), or None."""
    if not type_.endswith('*' * stars):
        return None
    name = type_[:-stars]
    if '*' in name:
        return None
    if name in idl['interfaces'] or name in ('IUnknown', 'IDispatch', 'IEnumVARIANT'):
        return name
    return None


def iid_expr(name):
    return {'IUnknown': '&IID_IUnknown', 'IDispatch': '&IID_IDispatch',
            'IEnumVARIANT': '&IID_IEnumVARIANT'}.get(name, f'&__uuidof({name})')


def param_entry(param, index, is_value, idl):
    """(the table's DispatchParam expression, the argument expression of the call)."""
    attrs, type_ = param['attrs'], param['type']
    name = 'kValue' if is_value else f'OLESTR("{param["name"]}")'
    optional = 'optional' in attrs
    has_default = 'defaultvalue' in attrs
    if type_ == 'VARIANT*':
        return (f'{"OptVar" if optional else "Var"}({name})', f'args.Var({index})')
    if type_ == 'BSTR*':
        return (f'{"OptStr" if optional else "Str"}({name})', f'args.Str({index})')
    if type_ == 'SAFEARRAY(VARIANT)*' and 'out' in attrs:
        return (f'ArrayRef({name})', f'args.Array({index})')
    if type_ in ('long', 'VARIANT_BOOL') or type_ in idl['enums']:
        helper = 'Bool' if type_ == 'VARIANT_BOOL' else 'Long'
        if has_default:
            entry = f'Opt{helper}({name}, {default_value(param, idl)})'
        else:
            entry = f'{helper}({name})'
        arg = f'args.{helper}({index})'
        if type_ in idl['enums']:
            arg = f'static_cast<{type_}>({arg})'
        return entry, arg
    itf = interface_name(type_, idl, 1)
    if itf is not None:
        helper = 'OptObject' if optional else 'Object'
        return (f'{helper}({name}, __uuidof({itf}))', f'args.Object<{itf}>({index})')
    raise SyntaxError(f'no dispatch mapping for parameter type {type_}')


def result_entry(param, idl):
    """(result VARTYPE, result IID expression, wrapper template, out type) for a retval type."""
    type_ = param['type']
    simple = {'VARIANT*': ('VT_VARIANT', 'ResultVariant', 'VARIANT'),
              'BSTR*': ('VT_BSTR', 'ResultString', 'BSTR'),
              'long*': ('VT_I4', 'ResultLong', 'LONG'),
              'short*': ('VT_I2', 'ResultShort', 'SHORT'),
              'VARIANT_BOOL*': ('VT_BOOL', 'ResultBool', 'VARIANT_BOOL')}
    if type_ in simple:
        vt, wrapper, out = simple[type_]
        return vt, 'nullptr', wrapper, out
    if type_.endswith('*') and type_[:-1] in idl['enums']:
        enum = type_[:-1]
        return 'VT_I4', 'nullptr', f'ResultEnum<{enum}>', enum
    m = re.fullmatch(r'SAFEARRAY\((\w+)\)\*', type_)
    if m:
        element = {'VARIANT': 'VT_VARIANT', 'BSTR': 'VT_BSTR'}[m.group(1)]
        return f'VT_ARRAY | {element}', 'nullptr', f'ResultArray<{element}>', 'SAFEARRAY*'
    itf = interface_name(type_, idl, 2)
    if itf is not None:
        return 'VT_UNKNOWN', iid_expr(itf), f'ResultObject<{itf}>', f'{itf}*'
    raise SyntaxError(f'no dispatch mapping for result type {type_}')


def dispatched_interfaces(idl):
    """The interfaces that the library's classes implement, in the order the classes list them."""
    seen = []
    for coclass in idl['coclasses']:
        for name in coclass['interfaces']:
            if name not in seen:
                seen.append(name)
    return seen


def table(itf, idl, index):
    base_slots = {'IDispatch': 7, 'IUnknown': 3}[itf['base']]
    lines = [f'#define KESTROW_SELF_{index}(body) KESTROW_CALL({itf["name"]}, body)',
             f'const DispatchMember kMembers{index}[] = {{']
    for k, m in enumerate(itf['members']):
        slot = base_slots + k
        if 'restricted' in m['attrs']:
            continue  # a reserved entry: no client calls it
        kind, prefix = kind_of(m)
        inputs = [p for p in m['params'] if 'retval' not in p['attrs']]
        retval = [p for p in m['params'] if 'retval' in p['attrs']]
        entries, args = [], []
        for i, param in enumerate(inputs):
            is_value = kind != 'kMethod' and kind != 'kGet' and i == len(inputs) - 1
            entry, arg = param_entry(param, i, is_value, idl)
            entries.append(entry)
            args.append(arg)
        call_name = f'self->{prefix}{m["name"]}'
        if retval:
            vt, result_iid, wrapper, out = result_entry(retval[0], idl)
            call = (f'{wrapper}(result, [&]({out}* v) {{ return {call_name}({", ".join(args + ["v"])}); }})')
        else:
            vt, result_iid = 'VT_EMPTY', 'nullptr'
            call = f'{call_name}({", ".join(args)})'
        hidden = ', true' if 'hidden' in m['attrs'] else ''
        lines.append(f'    {{OLESTR("{m["name"]}"), {dispid(m)}, {kind}, {slot}, {{{", ".join(entries)}}}, {vt}, '
                     f'{result_iid}, KESTROW_SELF_{index}({call}){hidden}}},')
    lines.append('};')
    lines.append(f'#undef KESTROW_SELF_{index}')
    return '\n'.join(lines)


def generate_tables(idl, source):
    names = dispatched_interfaces(idl)
    parts = [f'// Generated by api/idl_gen.py from {source}: do not edit.',
             '#include "api/dispatch/dispatch_calls.h"',
             '',
             'namespace kestrow::api {',
             '',
             'namespace {',
             '']
    for index, name in enumerate(names):
        parts.append(f'// ---- {name} ----')
        parts.append(table(idl['interfaces'][name], idl, index))
        parts.append('')
    parts.append('const DispatchInterface kTables[] = {')
    for index, name in enumerate(names):
        parts.append(f'    {{&__uuidof({name}), kMembers{index}}},')
    parts.append('};')
    parts += ['',
              '}  // namespace',
              '',
              'const DispatchInterface* DispatchTableOf(REFIID iid) noexcept {',
              '  for (const DispatchInterface& t : kTables)',
              '    if (IsEqualIID(*t.iid, iid)) return &t;',
              '  return nullptr;',
              '}',
              '',
              'std::span<const DispatchInterface> DispatchTables() noexcept { return kTables; }',
              '',
              '}  // namespace kestrow::api',
              '']
    return '\n'.join(parts)


# ---- Identifiers for the scripts ----

def generate_guids(idl, source):
    lines = [f'# Generated by api/idl_gen.py from {source}: do not edit.',
             '# The library\'s identifiers, for scripts: source this file.',
             f"KESTROW_LIBID='{{{idl['library']['uuid']}}}'"]
    for coclass in idl['coclasses']:
        lines.append(f"KESTROW_CLSID_{coclass['name']}='{{{coclass['uuid']}}}'")
    # Interfaces the type library registers for automation (oleautomation or dual), which
    # per-user registration writes too; the others belong to the host.
    automation, other = [], []
    for name, itf in idl['interfaces'].items():
        entry = f"{name}={{{uuid_of(itf['attrs'])}}}"
        (automation if 'oleautomation' in itf['attrs'] or 'dual' in itf['attrs'] else other).append(entry)
    lines.append(f"KESTROW_AUTOMATION_INTERFACES='{' '.join(automation)}'")
    lines.append(f"KESTROW_HOST_INTERFACES='{' '.join(other)}'")
    return '\n'.join(lines) + '\n'


def guid_initializer(uuid):
    """A GUID's aggregate initializer from its text form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX."""
    parts = uuid.split('-')
    tail = parts[3] + parts[4]
    data4 = ', '.join(f'0x{tail[i:i + 2]}' for i in range(0, 16, 2))
    return f'{{0x{parts[0]}, 0x{parts[1]}, 0x{parts[2]}, {{{data4}}}}}'


def generate_classes(idl, source):
    lines = [f'// Generated by api/idl_gen.py from {source}: do not edit.',
             '// The library\'s classes, by the identifiers that objects stored by them name.',
             '#pragma once',
             '',
             '#include "host/platform.h"',
             '',
             'namespace kestrow::cli::generated {',
             '',
             'struct LibraryClass {',
             '  const char* name;',
             '  GUID id;',
             '};',
             '',
             'inline constexpr LibraryClass kLibraryClasses[] = {']
    for coclass in idl['coclasses']:
        lines.append(f'    {{"{coclass["name"]}", {guid_initializer(coclass["uuid"])}}},')
    lines += ['};', '', '}  // namespace kestrow::cli::generated']
    return '\n'.join(lines) + '\n'


# ---- Side-by-side manifests ----

# What registration writes beside the type library's records: the server's threading model, and
# the marshallers of the automation interfaces (api/com/dll.cpp).
THREADING_MODEL = 'Apartment'
PS_DISPATCH = '{00020420-0000-0000-C000-000000000046}'  # pure dispatch interfaces
PS_OA_INTERFACE = '{00020424-0000-0000-C000-000000000046}'  # the type library's marshaller
ARCHITECTURES = ('amd64', 'x86')


def text_of(attrs, name):
    """The text of a string attribute such as helpstring, or None."""
    if name not in attrs:
        return None
    literal = ''.join(attrs[name])
    return re.sub(r'\\(.)', r'\1', literal[1:-1])


def assembly_identity(idl):
    """The assembly's name and version: the library's name, and its version as four parts."""
    version = ''.join(idl['library']['attrs'].get('version', ['1.0'])).split('.')
    version += ['0'] * (4 - len(version))
    return idl['library']['name'], '.'.join(version)


def generate_assembly(idl, source, arch):
    name, version = assembly_identity(idl)
    libid = '{' + idl['library']['uuid'] + '}'
    lib_version = ''.join(idl['library']['attrs'].get('version', ['1.0']))
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
             f'<!-- Generated by api/idl_gen.py from {source}: do not edit. The side-by-side assembly of',
             f'     {name}.dll ({arch}), embedded in the DLL as its manifest resource 1, so that a program',
             '     whose application manifest depends on it creates the classes without registration. -->',
             '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">',
             f'  <assemblyIdentity type="win32" name="{name}" version="{version}" processorArchitecture="{arch}"/>',
             f'  <file name="{name}.dll">']
    for coclass in idl['coclasses']:
        # Registration writes the programmatic identifier "library.class" and no
        # version-independent one.
        attrs = [('clsid', '{' + coclass['uuid'] + '}'),
                 ('progid', f'{name}.{coclass["name"]}'),
                 ('threadingModel', THREADING_MODEL),
                 ('tlbid', libid)]
        description = text_of(coclass['attrs'], 'helpstring')
        if description is not None:
            attrs.append(('description', description))
        lines.append('    <comClass ' + ' '.join(f'{k}={quoteattr(v)}' for k, v in attrs) + '/>')
    # The type library is the DLL's resource 1; its help folder is the DLL's.
    lines.append(f'    <typelib tlbid="{libid}" version="{lib_version}" helpdir=""/>')
    lines.append('  </file>')
    # The interfaces that registering the type library registers: the dual ones and the others
    # marked for automation, through the type library's marshaller (a pure dispatch interface
    # would go through the dispatch marshaller; the library has none). The host's own
    # collection interface is neither and keeps the host's registration.
    for itf_name, itf in idl['interfaces'].items():
        if 'dual' not in itf['attrs'] and 'oleautomation' not in itf['attrs']:
            continue
        attrs = [('name', itf_name), ('iid', '{' + uuid_of(itf['attrs']) + '}'),
                 ('proxyStubClsid32', PS_OA_INTERFACE), ('tlbid', libid)]
        lines.append('  <comInterfaceExternalProxyStub ' + ' '.join(f'{k}={quoteattr(v)}' for k, v in attrs) + '/>')
    lines.append('</assembly>')
    return '\r\n'.join(lines) + '\r\n'


def generate_application(idl, source):
    name, version = assembly_identity(idl)
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
             f'<!-- An application manifest that lets a program create the {name} classes with nothing in',
             '     the registry. Save it beside the program as its name followed by .manifest (for a copy',
             '     of the script host cscript.exe: cscript.exe.manifest), and put Kestrow.dll of the',
             '     program\'s bitness in the same folder, or in a subfolder named Kestrow.',
             f'     Generated by api/idl_gen.py from {source}. -->',
             '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">',
             f'  <assemblyIdentity type="win32" name="{name}.Client" version="1.0.0.0"/>',
             '  <dependency>',
             '    <dependentAssembly>',
             f'      <assemblyIdentity type="win32" name="{name}" version="{version}" processorArchitecture="*"/>',
             '    </dependentAssembly>',
             '  </dependency>',
             '</assembly>']
    return '\r\n'.join(lines) + '\r\n'


def generate_header(idl, widl_header):
    for coclass in idl['coclasses']:
        name = re.escape(coclass['name'])
        forward = (rf'#ifndef __{name}_FWD_DEFINED__\n'
                   rf'#define __{name}_FWD_DEFINED__\n'
                   r'#ifdef __cplusplus\n'
                   rf'typedef class {name} {name};\n'
                   r'#else\n'
                   rf'typedef struct {name} {name};\n'
                   r'#endif /\* defined __cplusplus \*/\n'
                   rf'#endif /\* defined __{name}_FWD_DEFINED__ \*/\n\n')
        declaration = (r'#ifdef __cplusplus\n'
                       rf'class DECLSPEC_UUID\("[0-9a-fA-F-]+"\) {name};\n'
                       r'#ifdef __CRT_UUID_DECL\n'
                       rf'__CRT_UUID_DECL\({name},[^\n]*\)\n'
                       r'#endif\n'
                       r'#endif\n')
        for pattern in (forward, declaration):
            widl_header, count = re.subn(pattern, '', widl_header)
            if count != 1:
                raise SystemExit(f'idl_gen: widl\'s header declares the class {coclass["name"]} {count} times, '
                                 'not once, in one of its two forms')
    if re.search(r'^\s*(typedef\s+)?class\s', widl_header, re.M):
        raise SystemExit('idl_gen: widl\'s header declares a class that header does not know')
    return widl_header


USAGE_ARGS = {'tables': 4, 'guids': 4, 'classes': 4, 'header': 5, 'assembly': 5, 'application': 4}


def main(argv):
    if len(argv) < 2 or USAGE_ARGS.get(argv[1]) != len(argv) or (argv[1] == 'assembly' and argv[3] not in ARCHITECTURES):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding='utf-8') as f:
        idl = parse(f.read())
    source = argv[2].replace('\\', '/').split('/')[-1]
    if argv[1] == 'tables':
        text = generate_tables(idl, source)
    elif argv[1] == 'guids':
        text = generate_guids(idl, source)
    elif argv[1] == 'classes':
        text = generate_classes(idl, source)
    elif argv[1] == 'header':
        with open(argv[3], encoding='utf-8', newline='') as f:
            text = generate_header(idl, f.read())
    elif argv[1] == 'assembly':
        text = generate_assembly(idl, source, argv[3])
    else:
        text = generate_application(idl, source)
    with open(argv[-1], 'w', encoding='utf-8', newline='') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
