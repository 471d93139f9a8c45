#!/usr/bin/env python3
"""Writes the help strings of enumeration members into the type library widl made.

  typelib_enum_help.py IDL IN.tlb OUT.tlb

widl refuses attributes on enumeration members, so kestrow.idl gives their help strings in
comments (read by idl_gen.parse as enum_help). This adds each one to the library's string
table and to its member's record; every other byte of widl's library keeps its meaning.

The library is in the MSFT format widl writes: a header, the typeinfo offsets, a directory of
15 segments (each with its file offset), the segments, then per typeinfo a block of member
records found through the typeinfo's memoffset. A member record's size is in its first word
and its optional fields follow the five mandatory ones: the sixth is the help context, the
seventh the offset of the help string in the string segment. So the strings are appended to
the string segment and each member record of an enumeration grows by those two fields; the
bytes after each insertion move, and the file offsets that point past it (segment offsets,
typeinfo memoffsets) and the in-block record offsets move with them.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import idl_gen  # noqa: E402

HEADER_SIZE = 0x54
SEGMENTS = 15
SEG_TYPEINFO, SEG_NAME, SEG_STRING = 0, 7, 8
TYPEINFO_SIZE = 0x64
TKIND_ENUM = 0
VAR_RECORD_SIZE = 5 * 4  # the mandatory fields: Info, DataType, Flags, VarKind, OffsValue
WITH_HELP_STRING = VAR_RECORD_SIZE + 2 * 4  # and HelpContext, HelpString


class Layout:
    """Where the parts of a library are, read from its bytes."""

    def __init__(self, data):
        self.data = data
        if len(data) < HEADER_SIZE or data[:4] != b'MSFT':
            raise ValueError('not a type library in the MSFT format')
        self.varflags = self.word(0x14)
        self.count = self.word(0x20)
        pos = HEADER_SIZE + (4 if self.varflags & 0x100 else 0)
        pos += 4 * self.count
        self.segdir = pos
        self.segments = [(self.word(pos + 16 * i), self.word(pos + 16 * i + 4)) for i in range(SEGMENTS)]
        typeinfos, length = self.segments[SEG_TYPEINFO]
        if length != self.count * TYPEINFO_SIZE:
            raise ValueError('typeinfo segment does not match the typeinfo count')
        self.typeinfos = [typeinfos + TYPEINFO_SIZE * i for i in range(self.count)]

    def word(self, pos):
        if pos < 0 or pos + 4 > len(self.data):
            raise ValueError(f'offset {pos:#x} outside the library')
        return struct.unpack_from('<i', self.data, pos)[0]

    def name(self, offset):
        base, length = self.segments[SEG_NAME]
        if not 0 <= offset < length:
            raise ValueError('name offset outside the name segment')
        size = self.data[base + offset + 8]
        return self.data[base + offset + 12:base + offset + 12 + size].decode('ascii')

    def strings(self):
        """The string segment's entries as {text: offset}."""
        base, length = self.segments[SEG_STRING]
        out, offset = {}, 0
        while length > 0 and offset + 2 <= length:
            size = struct.unpack_from('<H', self.data, base + offset)[0]
            out.setdefault(self.data[base + offset + 2:base + offset + 2 + size], offset)
            offset += 8 if size < 3 else (size + 5) & ~3
        return out

    def enum_members(self, typeinfo):
        """Of an enumeration's typeinfo: its name, the start of its block and per member
        (name, record position, index of its entry in the record offsets)."""
        kind = self.word(typeinfo) & 0xf
        elements = self.word(typeinfo + 0x18)
        funcs, vars_ = elements & 0xffff, (elements >> 16) & 0xffff
        name = self.name(self.word(typeinfo + 0x34))
        if kind != TKIND_ENUM or vars_ == 0:
            return name, None, []
        if funcs:
            raise ValueError(f'{name}: an enumeration with functions')
        block = self.word(typeinfo + 4)
        records = self.word(block)
        tables = block + 4 + records  # member ids, then name offsets, then record offsets
        members = []
        for i in range(vars_):
            member = self.name(self.word(tables + 4 * (vars_ + i)))
            index = 2 * vars_ + i
            members.append((member, block + 4 + self.word(tables + 4 * index), tables + 4 * index))
        return name, block, members


def encode_string(text):
    """A string-segment entry as widl writes one: a 16-bit length, the bytes, padded with 0x57."""
    raw = text.encode('ascii')
    if len(raw) > 0xffff:
        raise ValueError('help string too long')
    size = 8 if len(raw) < 3 else (len(raw) + 5) & ~3
    entry = struct.pack('<H', len(raw)) + raw
    return entry + b'\x57' * (size - len(entry))


def add_help_strings(data, help_by_enum):
    """The library with the given member help strings, {enum: {member: text}}."""
    lib = Layout(data)
    string_base, string_length = lib.segments[SEG_STRING]
    if string_base < 0:
        raise ValueError('the library has no string segment')
    string_end = string_base + string_length

    # The new strings, at the end of the string segment (a text already there is shared).
    strings = lib.strings()
    appended = bytearray()
    offsets = {}
    for members in help_by_enum.values():
        for text in members.values():
            key = text.encode('ascii')
            if key in strings:
                offsets[text] = strings[key]
            elif text not in offsets:
                offsets[text] = string_length + len(appended)
                appended += encode_string(text)

    # Insertions (position in the input, bytes), and the words to rewrite in place.
    insertions = [(string_end, bytes(appended))] if appended else []
    rewrites = {}  # position in the input -> new value
    found = set()
    for typeinfo in lib.typeinfos:
        name, block, members = lib.enum_members(typeinfo)
        wanted = help_by_enum.get(name)
        if not wanted:
            continue
        grown = 0
        for member, record, offset_entry in members:
            info = lib.word(record)
            if (info & 0xffff) != VAR_RECORD_SIZE:
                raise ValueError(f'{name}.{member}: a member record of {info & 0xffff:#x} bytes')
            if grown:
                rewrites[offset_entry] = lib.word(offset_entry) + grown
            if member not in wanted:
                continue
            rewrites[record] = (info & ~0xffff) | WITH_HELP_STRING
            insertions.append((record + VAR_RECORD_SIZE, struct.pack('<ii', 0, offsets[wanted[member]])))
            grown += WITH_HELP_STRING - VAR_RECORD_SIZE
            found.add((name, member))
        if grown:
            rewrites[block] = lib.word(block) + grown
    missing = [f'{e}.{m}' for e, ms in help_by_enum.items() for m in ms if (e, m) not in found]
    if missing:
        raise ValueError('no such enumeration member in the library: ' + ', '.join(missing))

    def moved(pos):
        """Where a file offset of the input lies in the output."""
        return pos + sum(len(b) for at, b in insertions if at <= pos)

    # File offsets that point at or past an insertion.
    for i, (offset, length) in enumerate(lib.segments):
        if offset >= 0:
            rewrites[lib.segdir + 16 * i] = moved(offset)
    rewrites[lib.segdir + 16 * SEG_STRING + 4] = string_length + len(appended)
    for typeinfo in lib.typeinfos:
        rewrites[typeinfo + 4] = moved(lib.word(typeinfo + 4))

    out = bytearray(data)
    for pos, value in rewrites.items():
        struct.pack_into('<i', out, pos, value)
    for at, inserted in sorted(insertions, reverse=True):
        out[at:at] = inserted
    return bytes(out)


def check(data, result, help_by_enum):
    """Reads the result back: every member has its help string, and the records hold what the
    input held."""
    before, after = Layout(data), Layout(result)
    strings = {offset: text for text, offset in after.strings().items()}
    for old, new in zip(before.typeinfos, after.typeinfos):
        if data[old:old + 4] + data[old + 8:old + TYPEINFO_SIZE] != \
                result[new:new + 4] + result[new + 8:new + TYPEINFO_SIZE]:
            raise AssertionError('a typeinfo record changed')
        name, _, members_before = before.enum_members(old)
        _, _, members_after = after.enum_members(new)
        wanted = help_by_enum.get(name, {})
        for (member, record, _), (member_after, record_after, _) in zip(members_before, members_after):
            if member != member_after or data[record + 4:record + VAR_RECORD_SIZE] != \
                    result[record_after + 4:record_after + VAR_RECORD_SIZE]:
                raise AssertionError(f'{name}.{member}: the record changed')
            size = after.word(record_after) & 0xffff
            if member in wanted:
                text = strings.get(after.word(record_after + 24), b'').decode('ascii')
                if size != WITH_HELP_STRING or text != wanted[member]:
                    raise AssertionError(f'{name}.{member}: help string not written')
            elif size != VAR_RECORD_SIZE:
                raise AssertionError(f'{name}.{member}: record size changed')
    for i in range(SEGMENTS):
        (old, length), (new, new_length) = before.segments[i], after.segments[i]
        if i not in (SEG_TYPEINFO, SEG_STRING) and data[old:old + length] != result[new:new + new_length]:
            raise AssertionError(f'segment {i} changed')
    old, length = before.segments[SEG_STRING]
    if data[old:old + length] != result[after.segments[SEG_STRING][0]:][:length]:
        raise AssertionError('the string segment changed')


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding='utf-8') as f:
        help_by_enum = {e: m for e, m in idl_gen.parse(f.read())['enum_help'].items() if m}
    with open(argv[2], 'rb') as f:
        data = f.read()
    try:
        result = add_help_strings(data, help_by_enum)
        check(data, result, help_by_enum)
    except (ValueError, AssertionError) as e:
        sys.stderr.write(f'{argv[2]}: {e}\n')
        return 1
    with open(argv[3], 'wb') as f:
        f.write(result)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
