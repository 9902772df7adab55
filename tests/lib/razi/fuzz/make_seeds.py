#!/usr/bin/env python3
"""Writes the seed corpus of the link-stack fuzz target: one input per
module the application does not drive, each a peer's well-formed frames."""
import os
import struct

IDS = [0, 1, 13, 14, 16, 23, 30, 31, 32, 33, 34, 0x8002, 0x8003, 0x8006, 18, 7,
       24, 21, 22, 26, 2, 3, 4, 5, 6, 17, 19, 8, 9, 11, 12, 15]


def frame(type_, msgid, payload=b'', seq=5, flags=0):
    body = bytes([type_, IDS.index(msgid), seq & 0xFF, seq >> 8, flags]) + payload
    assert len(body) < 256
    return bytes([1, len(body)]) + body


def step(n):
    return bytes([2, 1, n])


def u32(v):
    return struct.pack('<I', v)


HEAD = bytes([0x20])  # heartbeat first, file system and time source installed
REQ, ANS, NOTE = 0, 1, 2
seeds = {
    'alias': [frame(REQ, 24, b'\0'), frame(REQ, 24, b'\1new'), frame(ANS, 24, b'\0abc')],
    'anything': [frame(NOTE, 18, b'hello'), frame(3, 18, b'frag')],
    'info': [frame(REQ, 21), frame(ANS, 21, b'\0\2' + u32(1) + b'\5' + u32(2))],
    'key': [frame(REQ, 22, bytes(range(9))), frame(REQ, 22, b'\1\2\3'), frame(ANS, 22, b'\3')],
    'time': [frame(REQ, 26, bytes(10)), frame(REQ, 26, b'\1' + bytes(9)), frame(ANS, 26, b'\0\7' + bytes(8))],
    'att': [frame(REQ, 2, b'\0'), frame(REQ, 2, b'\1'), frame(REQ, 3, b'\1\0\0\0'),
            frame(REQ, 7, b'\2\0\0\0\3\1\0\5\0'), frame(REQ, 4, b'\2\0\0\0' + b'7'),
            frame(REQ, 5, b'\2\0\0\0'), frame(REQ, 6, b'\0test'), frame(REQ, 17), frame(REQ, 19, b'en'),
            frame(REQ, 7, b'\1\0\0\0\1\x20\0\0\0'), step(8), frame(REQ, 7, b'\1\0\0\0\0\0\0\0\0'),
            frame(NOTE, 7, b'\2\1\0\0\0{v:1}'), frame(ANS, 3, b'\0\1\0\0\0{t:1}')],
    'file_serve': [frame(REQ, 9, b'\0\xf4\1f'), frame(REQ, 11, u32(0)), frame(REQ, 11, u32(1)),
                   frame(REQ, 11, u32(2)), frame(REQ, 11, u32(9)), frame(REQ, 12, b'\0' + u32(12345)),
                   frame(REQ, 8, b'\2'), frame(NOTE, 12, b'\4ext')],
    'file_fetch': [frame(REQ, 15, b'\0b\0d\0'), step(1),
                   frame(ANS, 9, b'\0' + u32(600) + struct.pack('<H', 495) + u32(2), seq=2),
                   frame(ANS, 11, b'\0' + u32(0) + bytes(200), seq=3),
                   frame(ANS, 12, b'\0' + u32(0), seq=4), frame(REQ, 15, b'\2x\0y\0')],
}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(out, exist_ok=True)
for name, ops in seeds.items():
    with open(os.path.join(out, 'seed-' + name), 'wb') as f:
        f.write(HEAD + b''.join(ops) + step(40))
