#!/usr/bin/env python3
"""Known answers of the 115 download-address cipher, computed apart from the client.

Reads one JSON object on stdin: "table", "xor_key", "modulus", "key", "payload" (hexadecimal) and
"pad_start" (the first index of the test's padding source, whose byte i is (i * 37 + 11) mod 256).
Writes a JSON object: "short_key" and "long_key" (the keys derived from "key" with lengths 4 and 12),
"xored" (the payload XORed with the XOR key) and "request" (the form field "data").
"""
import base64
import json
import sys


def derive(table, source, length):
    return bytes(((source[j] + table[length * j]) % 256) ^ table[length * (length - 1 - j)]
                 for j in range(length))


def mix(data, key):
    head = len(data) % 4
    out = bytearray(data)
    for i in range(len(out)):
        out[i] ^= key[i % len(key)] if i < head else key[(i - head) % len(key)]
    return bytes(out)


class Padding:
    def __init__(self, start):
        self.index = start

    def next(self):
        value = (self.index * 37 + 11) % 256
        self.index += 1
        return value

    def block(self, count):
        drawn = [self.next() for _ in range(count)]
        for i in range(count):
            while drawn[i] == 0:
                drawn[i] = self.next()
        return bytes(drawn)


def main():
    args = json.load(sys.stdin)
    table = bytes.fromhex(args["table"])
    xor_key = bytes.fromhex(args["xor_key"])
    n = int(args["modulus"], 16)
    key = bytes.fromhex(args["key"])
    payload = bytes.fromhex(args["payload"])
    k = n.bit_length() // 8
    padding = Padding(args["pad_start"])

    message = key + mix(mix(payload, derive(table, key, 4))[::-1], xor_key)
    cipher = b""
    for at in range(0, len(message), k - 11):
        part = message[at:at + k - 11]
        block = b"\x00\x02" + padding.block(k - 3 - len(part)) + b"\x00" + part
        cipher += pow(int.from_bytes(block, "big"), 65537, n).to_bytes(k, "big")
    json.dump({
        "short_key": derive(table, key, 4).hex(),
        "long_key": derive(table, key, 12).hex(),
        "xored": mix(payload, xor_key).hex(),
        "request": base64.b64encode(cipher).decode("ascii"),
    }, sys.stdout)


if __name__ == "__main__":
    main()
