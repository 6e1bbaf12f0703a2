#!/usr/bin/env python3
"""A DNS server for the zone slow.test that answers late, as a resolver that
has to ask far away does. The first label of a name says how: "<x>-<n>ms"
answers after n milliseconds, "servfail<x>" with a server failure. MX
questions get "10 mail.<name>", A questions 192.0.2.1, others no records.
Every question and answer is logged as "recv|send TYPE name" to the log file,
so tests can see what reached the network and when.

usage: slow_dns.py <port file> <log file>; writes the UDP port it took on
127.0.0.1 to the port file."""
import asyncio
import os
import re
import struct
import sys

TYPES = {1: 'A', 15: 'MX', 28: 'AAAA'}
DELAY = re.compile(r'-(\d+)ms$')


def parse_question(packet):
    labels, offset = [], 12
    while packet[offset]:
        length = packet[offset]
        labels.append(packet[offset + 1:offset + 1 + length].decode('ascii', 'replace').lower())
        offset += 1 + length
    qtype, = struct.unpack('!H', packet[offset + 1:offset + 3])
    return labels, qtype, packet[12:offset + 5]


def answer(packet, labels, qtype, question):
    qid, = struct.unpack('!H', packet[:2])
    rcode = 2 if labels[0].startswith('servfail') else 0
    records = b''
    if rcode == 0 and qtype == 15:
        target = b''.join(bytes([len(l)]) + l.encode() for l in ['mail'] + labels) + b'\0'
        records = b'\xc0\x0c' + struct.pack('!HHIH', 15, 1, 60, len(target) + 2) + struct.pack('!H', 10) + target
    elif rcode == 0 and qtype == 1:
        records = b'\xc0\x0c' + struct.pack('!HHIH', 1, 1, 60, 4) + bytes([192, 0, 2, 1])
    header = struct.pack('!HHHHHH', qid, 0x8180 | rcode, 1, 1 if records else 0, 0, 0)
    return header + question + records


class Server(asyncio.DatagramProtocol):
    def __init__(self, log):
        self.log = log

    def connection_made(self, transport):
        self.transport = transport

    def note(self, what, qtype, labels):
        self.log.write(f"{what} {TYPES.get(qtype, qtype)} {'.'.join(labels)}\n")
        self.log.flush()

    def datagram_received(self, packet, sender):
        try:
            labels, qtype, question = parse_question(packet)
        except (IndexError, struct.error):
            return
        self.note('recv', qtype, labels)
        delay = DELAY.search(labels[0]) if labels else None

        def send():
            self.note('send', qtype, labels)
            self.transport.sendto(answer(packet, labels, qtype, question), sender)

        asyncio.get_running_loop().call_later(int(delay.group(1)) / 1000 if delay else 0, send)


async def main(port_file, log_file):
    with open(log_file, 'a') as log:
        transport, _ = await asyncio.get_running_loop().create_datagram_endpoint(
            lambda: Server(log), local_addr=('127.0.0.1', 0))
        with open(port_file + '.part', 'w') as out:
            out.write(str(transport.get_extra_info('sockname')[1]))
        os.rename(port_file + '.part', port_file)
        await asyncio.Event().wait()


asyncio.run(main(*sys.argv[1:3]))
