"""Stores a DICOM file's data set to a storage node byte for byte, as it lies in the file after its
meta header, with no parse and no re-encoding: what a peer that sends a hostile object puts on the
wire. Used by the main-loop benchmark; DCMTK's storescu decodes and writes a file anew.
    python3 bench/raw_store.py HOST PORT FILE..."""

import socket
import struct
import sys

APPLICATION_CONTEXT = b"1.2.840.10008.3.1.1.1"
IMPLICIT_LITTLE = b"1.2.840.10008.1.2"


def even(uid):
    return uid + b"\0" if len(uid) % 2 else uid


def item(kind, body):
    return struct.pack(">BBH", kind, 0, len(body)) + body


def pdu(kind, body):
    return struct.pack(">BBI", kind, 0, len(body)) + body


def read_pdu(sock):
    head = read_exactly(sock, 6)
    kind, _, length = struct.unpack(">BBI", head)
    return kind, read_exactly(sock, length)


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the node closed the connection")
        data += chunk
    return data


def meta_and_body(path):
    """The meta header's SOP class, SOP instance and transfer syntax, and the bytes after it."""
    with open(path, "rb") as f:
        data = f.read()
    if data[128:132] != b"DICM":
        raise ValueError("%s: no DICOM preamble" % path)
    pos, values = 132, {}
    while pos + 8 <= len(data) and data[pos:pos + 2] == b"\x02\x00":
        element = struct.unpack("<H", data[pos + 2:pos + 4])[0]
        vr = data[pos + 4:pos + 6]
        if vr in (b"OB", b"OW", b"UN", b"SQ", b"UT"):
            length = struct.unpack("<I", data[pos + 8:pos + 12])[0]
            start = pos + 12
        else:
            length = struct.unpack("<H", data[pos + 6:pos + 8])[0]
            start = pos + 8
        values[element] = data[start:start + length].rstrip(b"\0 ")
        pos = start + length
    return values[0x0002], values[0x0003], values[0x0010], data[pos:]


def command(sop_class, sop_instance, message_id):
    def element(tag_element, value):
        return struct.pack("<HHI", 0, tag_element, len(value)) + value
    body = (element(0x0002, even(sop_class)) + element(0x0100, struct.pack("<H", 0x0001)) +
            element(0x0110, struct.pack("<H", message_id)) +
            element(0x0700, struct.pack("<H", 0)) + element(0x0800, struct.pack("<H", 0)) +
            element(0x1000, even(sop_instance)))
    return element(0x0000, struct.pack("<I", len(body))) + body


def pdata(context, control, fragment):
    return pdu(0x04, struct.pack(">IBB", len(fragment) + 2, context, control) + fragment)


def status_of(response):
    pos = 0
    while pos + 8 <= len(response):
        group, element, length = struct.unpack("<HHI", response[pos:pos + 8])
        if (group, element) == (0, 0x0900):
            return struct.unpack("<H", response[pos + 8:pos + 10])[0]
        pos += 8 + length
    return None


def store(host, port, path, calling=b"RAWSTORE", called=b"ANY-SCP"):
    """Returns the node's status for the object, or raises when the association fails."""
    sop_class, sop_instance, syntax = meta_and_body(path)[:3]
    body = meta_and_body(path)[3]
    context = (struct.pack(">BBBB", 1, 0, 0, 0) + item(0x30, sop_class) + item(0x40, syntax) +
               (item(0x40, IMPLICIT_LITTLE) if syntax != IMPLICIT_LITTLE else b""))
    request = (struct.pack(">HH", 1, 0) + called.ljust(16) + calling.ljust(16) + b"\0" * 32 +
               item(0x10, APPLICATION_CONTEXT) + item(0x20, context) +
               item(0x50, item(0x51, struct.pack(">I", 16384))))
    with socket.create_connection((host, port), timeout=600) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.sendall(pdu(0x01, request))
        kind, answer = read_pdu(sock)
        if kind != 0x02:
            raise ConnectionError("the association was refused")
        pos, accepted = 68, None
        while pos + 4 <= len(answer):
            item_kind, _, length = struct.unpack(">BBH", answer[pos:pos + 4])
            if item_kind == 0x21 and answer[pos + 6] == 0:
                accepted = answer[pos + 12:pos + 12 + struct.unpack(
                    ">H", answer[pos + 10:pos + 12])[0]].rstrip(b"\0 ")
            pos += 4 + length
        if accepted != syntax:
            raise ConnectionError("the node did not take the file's transfer syntax")
        sock.sendall(pdata(1, 0x03, command(sop_class, sop_instance, 1)))
        chunk = 16000
        for start in range(0, len(body), chunk):
            last = start + chunk >= len(body)
            sock.sendall(pdata(1, 0x02 if last else 0x00, body[start:start + chunk]))
        response = b""
        while True:
            kind, data = read_pdu(sock)
            if kind != 0x04:
                raise ConnectionError("the node ended the association (PDU type %d)" % kind)
            pos = 0
            while pos + 6 <= len(data):
                length = struct.unpack(">I", data[pos:pos + 4])[0]
                control = data[pos + 5]
                response += data[pos + 6:pos + 4 + length]
                pos += 4 + length
                if control & 0x03 == 0x03:
                    status = status_of(response)
                    sock.sendall(pdu(0x05, b"\0" * 4))
                    try:
                        read_pdu(sock)
                    except ConnectionError:
                        pass
                    return status


def main(host, port, *paths):
    failed = 0
    for path in paths:
        try:
            status = store(host, int(port), path)
            print("%s: status 0x%04x" % (path, status if status is not None else 0xFFFF))
        except (OSError, ValueError) as error:
            print("%s: %s" % (path, error))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
