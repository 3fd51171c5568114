#!/usr/bin/env python3
"""A bare messenger end for the end-to-end tests: answers NetBIOS name queries for one name and
node status requests (UDP 137) and reads NetBIOS datagrams (UDP 138), printing one JSON line per
packet.

Usage: mailslot_receiver.py --name NAME --address A.B.C.D
Events: {"event": "ready"}, {"event": "query", "asked", "suffix", "answered"},
{"event": "node-status"},
{"event": "datagram", "type", "source_ip", "source_port", "source", "destination",
 "destination_suffix", "command", "setup", "mailslot", "fields"} where "fields" are the
NUL-separated parts of the mailslot data in hex (their code page is the sender's).
"""

import argparse
import json
import select
import socket
import struct
import sys


def decode_name(packet, at):
    """The 16 bytes of the first-level encoded name at `at`, and the offset after it."""
    if packet[at] != 32:
        raise ValueError("not an encoded NetBIOS name")
    letters = packet[at + 1:at + 33]
    plain = bytes(((letters[i] - 65) << 4) | (letters[i + 1] - 65) for i in range(0, 32, 2))
    if packet[at + 33] != 0:
        raise ValueError("scope ids are not expected")
    return plain, at + 34


def emit(event):
    print(json.dumps(event), flush=True)


def node_status_entry(name, suffix, flags):
    return name.encode("latin-1").ljust(15, b" ") + bytes([suffix]) + struct.pack(">H", flags)


def answer_node_status(sock, packet, end, peer, name):
    """Names this host as Samba does: its unique names with the suffixes 0x00, 0x03 and 0x20,
    and the group name of its workgroup."""
    active, group = 0x0400, 0x8000
    entries = [node_status_entry(name.upper(), 0x00, active),
               node_status_entry(name.upper(), 0x03, active),
               node_status_entry(name.upper(), 0x20, active),
               node_status_entry("BRVTEST", 0x00, active | group)]
    data = bytes([len(entries)]) + b"".join(entries) + bytes(46)  # statistics: all zero
    reply = struct.pack(">HHHHHH", struct.unpack(">H", packet[:2])[0], 0x8400, 0, 1, 0, 0)
    reply += packet[12:end] + struct.pack(">HHIH", 0x21, 1, 0, len(data)) + data
    emit({"event": "node-status"})
    sock.sendto(reply, peer)


def answer_query(sock, packet, peer, name, address):
    trn_id, flags, qdcount = struct.unpack(">HHH", packet[:6])
    if flags & 0x8000 or qdcount != 1:
        return
    plain, end = decode_name(packet, 12)
    qtype, qclass = struct.unpack(">HH", packet[end:end + 4])
    if qtype == 0x21 and plain[:1] == b"*":
        answer_node_status(sock, packet, end, peer, name)
        return
    asked = plain[:15].rstrip(b" ").decode("latin-1")
    answered = asked == name.upper() and plain[15] == 3 and qtype == 0x20 and qclass == 1
    emit({"event": "query", "asked": asked, "suffix": plain[15], "answered": answered})
    if answered:
        reply = struct.pack(">HHHHHH", trn_id, 0x8500, 0, 1, 0, 0)
        reply += packet[12:end] + struct.pack(">HHIH", 0x20, 1, 300, 6)
        reply += struct.pack(">H", 0) + socket.inet_aton(address)
        sock.sendto(reply, peer)


def read_datagram(packet):
    msg_type, flags, dgm_id, source_ip, source_port, length, offset = struct.unpack(
        ">BBH4sHHH", packet[:14])
    source, at = decode_name(packet, 14)
    destination, at = decode_name(packet, at)
    if length != len(packet) - 14:
        raise ValueError("datagram length %d for %d bytes" % (length, len(packet) - 14))
    smb = packet[at:]
    if smb[:4] != b"\xffSMB":
        raise ValueError("no SMB header")
    words = smb[32]
    params = smb[33:33 + 2 * words]
    data_count, data_offset, setup_count = struct.unpack("<HHB", params[22:27])
    setup = list(struct.unpack("<%dH" % setup_count, params[28:28 + 2 * setup_count]))
    byte_count = struct.unpack("<H", smb[33 + 2 * words:35 + 2 * words])[0]
    names_at = 35 + 2 * words
    if names_at + byte_count != len(smb):
        raise ValueError("byte count %d for %d bytes" % (byte_count, len(smb) - names_at))
    mailslot = smb[names_at:smb.index(b"\0", names_at)].decode("latin-1")
    data = smb[data_offset:data_offset + data_count]
    if not data.endswith(b"\0"):
        raise ValueError("the record does not end with a zero byte")
    emit({
        "event": "datagram", "type": msg_type, "flags": flags,
        "source_ip": socket.inet_ntoa(source_ip), "source_port": source_port,
        "source": source[:15].rstrip(b" ").decode("latin-1"), "source_suffix": source[15],
        "destination": destination[:15].rstrip(b" ").decode("latin-1"),
        "destination_suffix": destination[15], "command": smb[4], "setup": setup,
        "mailslot": mailslot, "fields": [part.hex() for part in data[:-1].split(b"\0")],
    })


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--address", required=True)
    args = parser.parse_args()
    names = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    names.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    names.bind(("0.0.0.0", 137))
    datagrams = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    datagrams.bind(("0.0.0.0", 138))
    emit({"event": "ready"})
    while True:
        readable, _, _ = select.select([names, datagrams], [], [])
        for sock in readable:
            packet, peer = sock.recvfrom(65536)
            try:
                if sock is names:
                    answer_query(sock, packet, peer, args.name, args.address)
                else:
                    read_datagram(packet)
            except (ValueError, IndexError, struct.error) as error:
                emit({"event": "malformed", "port": sock.getsockname()[1], "error": str(error),
                      "packet": packet.hex()})


if __name__ == "__main__":
    sys.exit(main())
