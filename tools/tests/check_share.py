#!/usr/bin/env python3
"""Checks the built product-data folder with readers of its own, written
from the file layouts alone: the message database, the parts database and
every chip file. Usage: check_share.py SHARE_DIR. Exit status 1 on a fault."""
import os
import re
import struct
import sys

faults = []


def fault(text):
    faults.append(text)


def check_msg(path):
    data = open(path, 'rb').read()
    version, count = struct.unpack_from('<hh', data, 0)
    if version != 2000:
        fault(f'{path}: version {version}')
    if not 0 <= count <= 8191:
        fault(f'{path}: count {count}')
        return
    last = None
    for i in range(count):
        number, length, offset = struct.unpack_from('<hHi', data, 4 + 8 * i)
        if last is not None and number <= last:
            fault(f'{path}: index not ascending at {number}')
        if offset < 4 + 8 * count or offset + length > len(data):
            fault(f'{path}: text of {number} outside the file')
        last = number


def bre_to_python(pattern):
    """The shared syntax of the patterns as a Python expression."""
    out, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if c == '\\' and i + 1 < len(pattern):
            n = pattern[i + 1]
            out.append({'(': '(', ')': ')'}.get(n, '\\' + n if n.isdigit() else re.escape(n)))
            i += 2
        elif c == '[':
            j = i + 1
            if j < len(pattern) and pattern[j] == '^':
                j += 1
            if j < len(pattern) and pattern[j] == ']':
                j += 1
            j = pattern.index(']', j)
            body = pattern[i + 1:j].replace('\\', '\\\\').replace('[', '\\[')
            if body.startswith('^]'):
                body = '^\\]' + body[2:]
            elif body.startswith(']'):
                body = '\\]' + body[1:]
            out.append('[' + body + ']')
            i = j + 1
        elif c in '^$.*':
            out.append(c)
            i += 1
        else:
            out.append(re.escape(c))
            i += 1
    return ''.join(out)


def read_texts(data, pos, n):
    texts = []
    for _ in range(n):
        (length,) = struct.unpack_from('<H', data, pos)
        texts.append(data[pos + 2:pos + 2 + length].decode('latin-1'))
        pos += 2 + length
    return texts, pos


def check_parts(base):
    mpf = open(base + '.mpf', 'rb').read()
    fxt = open(base + '.fxt', 'rb').read()
    if struct.unpack_from('<h', mpf, 0)[0] != 206 or struct.unpack_from('<h', fxt, 0)[0] != 206:
        fault(f'{base}: magic')
        return
    records, pos = [], 2
    while pos < len(mpf):
        code, fid = struct.unpack_from('<hh', mpf, pos)
        texts, pos = read_texts(mpf, pos + 4, 7)
        patterns = []
        while True:
            (pat,), pos = read_texts(mpf, pos, 1)
            if pat == '':
                break
            patterns.append(pat)
        records.append((fid, texts, patterns))
    if pos != len(mpf):
        fault(f'{base}.mpf: records overrun the file')
    lists, pos = {}, 2
    while pos < len(fxt):
        fid, value, count = struct.unpack_from('<hhh', fxt, pos)
        texts, pos = read_texts(fxt, pos + 6, count)
        if fid in lists:
            fault(f'{base}.fxt: id {fid} twice')
        lists[fid] = texts
    if pos != len(fxt):
        fault(f'{base}.fxt: records overrun the file')
    names = {r[1][0] for r in records}
    for fid, texts, patterns in records:
        if fid not in lists:
            fault(f'{base}: {texts[0]} has no fitter record {fid}')
        for p in patterns:
            if not (p.startswith('^') and p.endswith('$')) or re.search('[a-z]', p):
                fault(f'{base}: {texts[0]}: pattern {p}')
        first = next((r for r in records
                      if any(re.fullmatch(bre_to_python(p[1:-1]), texts[0].upper()) for p in r[2])), None)
        if first is None or first[1][0] != texts[0]:
            fault(f'{base}: {texts[0]} is not found first by its own record')
    return records, lists, names


def check_chip(path):
    data = open(path, 'rb').read()
    magic, = struct.unpack_from('<h', data, 0)
    name = data[2:22].split(b'\0')[0].decode('latin-1')
    word, pmb, alc, chk, dit, mct, ioa = struct.unpack_from('<7h', data, 22)
    if magic != 206:
        fault(f'{path}: magic')
    if name.lower() != os.path.basename(path)[:-4].lower():
        fault(f'{path}: device name {name}')
    if len(data) != 38 + pmb + 2 * (alc + chk + dit + mct + ioa) + 978:
        fault(f'{path}: sections do not fill the file')
        return
    pins = data[38:38 + pmb].split(b'\0')
    if pmb and (pins[-1] != b'' or len(pins[:-1]) != 2 * word):
        fault(f'{path}: pin map does not hold {word} pairs')
    block = 38 + pmb + 2 * (alc + chk + dit + mct + ioa)
    highest, = struct.unpack_from('<h', data, block + 14)
    for number in pins[1:-1:2]:
        if not number.isdigit() or not 0 < int(number) <= highest:
            fault(f'{path}: pin number {number!r} above {highest}')


def main():
    share = sys.argv[1]
    check_msg(os.path.join(share, 'varnex.msg'))
    records, lists, names = check_parts(os.path.join(share, 'parts'))
    for need in ('PLDFLOW', 'PARTS_XVERT', 'PARTS_DISASM'):
        if need not in names:
            fault(f'parts: no entry {need}')
    for f in sorted(os.listdir(share)):
        if f.endswith('.chp'):
            check_chip(os.path.join(share, f))
    cfg = open(os.path.join(share, 'varnex.cfg')).read()
    for key in ('PLD_MSG', 'MPFFILE', 'KELDPATH'):
        if not re.search('^' + key + ' ', cfg, re.M):
            fault(f'varnex.cfg: no {key}')
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
