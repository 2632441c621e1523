#!/usr/bin/env python3
"""Writes an unsigned driver catalogue (.cat) for the package: a PKCS #7
signed-data blob, without signers yet, whose content is a certificate trust
list naming each file of the package with its SHA-1 hash (the Authenticode
hash for the PE image, the plain file hash for the INF) and the Windows
versions it is for. osslsigncode then signs it.

The hashes are SHA-1 so that Windows 7, the oldest version the image
declares, reads the catalogue too; the signature itself is SHA-256.
  make_catalog.py --out usbdisp.cat --os 2:6.1,2:6.2,2:6.3,2:10.0 FILE...
"""
import argparse
import datetime
import hashlib
import os
import struct
import sys

# Object identifiers of the catalogue format.
kSignedData = "1.2.840.113549.1.7.2"
kCertificateTrustList = "1.3.6.1.4.1.311.10.1"
kCatalogList = "1.3.6.1.4.1.311.12.1.1"
kCatalogListMember = "1.3.6.1.4.1.311.12.1.2"
kCatalogNameValue = "1.3.6.1.4.1.311.12.2.1"
kCatalogMemberInfo = "1.3.6.1.4.1.311.12.2.2"
kIndirectData = "1.3.6.1.4.1.311.2.1.4"
kPeImageData = "1.3.6.1.4.1.311.2.1.15"
kFlatFileData = "1.3.6.1.4.1.311.2.1.25"
kSha1 = "1.3.14.3.2.26"
# Subject interface packages that check a member: PE images, and flat files.
kPeSubject = "{C689AAB8-8E78-11D0-8C47-00C04FC295EE}"
kFlatSubject = "{DE351A42-8E59-11D0-8C47-00C04FC295EE}"
kMemberInfoVersion = 512
# Name-value attribute flags: a readable, authenticated string property.
kNameValueFlags = 0x10010001


# DER encoding: a tag byte, a definite length, the contents.
def der(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        body = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(body)]) + body
    return bytes([tag]) + length + content


def seq(*items):
    return der(0x30, b"".join(items))


def set_of(*items):
    return der(0x31, b"".join(sorted(items)))


def integer(value):
    return der(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big"))


def octets(data):
    return der(0x04, data)


def bmp(text):
    return der(0x1E, text.encode("utf-16-be"))


def null():
    return der(0x05, b"")


def explicit(number, content):
    return der(0xA0 | number, content)


def oid(dotted):
    parts = [int(p) for p in dotted.split(".")]
    body = bytes([40 * parts[0] + parts[1]])
    for part in parts[2:]:
        chunk = [part & 0x7F]
        part >>= 7
        while part:
            chunk.append(0x80 | (part & 0x7F))
            part >>= 7
        body += bytes(reversed(chunk))
    return der(0x06, body)


def utc_time(moment):
    return der(0x17, moment.strftime("%y%m%d%H%M%SZ").encode())


def utf16z(text):
    return (text + "\0").encode("utf-16-le")


def name_value(name, value):
    return seq(bmp(name), integer(kNameValueFlags), octets(utf16z(value)))


# The link every catalogue member carries where a file name once went.
kObsoleteLink = explicit(2, der(0x80, "<<<Obsolete>>>".encode("utf-16-be")))


def authenticode_sha1(image):
    """SHA-1 over the PE image without its checksum, its certificate-table
    entry and the certificate table itself (the embedded signature)."""
    peOffset = struct.unpack_from("<I", image, 0x3C)[0]
    optional = peOffset + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    checksum = optional + 64
    securityEntry = directories + 4 * 8
    tableOffset, tableSize = struct.unpack_from("<II", image, securityEntry)
    end = tableOffset if tableSize else len(image)
    if end % 8:
        sys.exit("make_catalog: the image's signed part is not 8-byte aligned")
    h = hashlib.sha1()
    h.update(image[:checksum])
    h.update(image[checksum + 4:securityEntry])
    h.update(image[securityEntry + 8:end])
    return h.digest()


def member(path, osAttr):
    with open(path, "rb") as f:
        data = f.read()
    isImage = data[:2] == b"MZ"
    digest = authenticode_sha1(data) if isImage else hashlib.sha1(data).digest()
    if isImage:
        subject = seq(oid(kPeImageData), seq(der(0x03, b"\x00"), explicit(0, kObsoleteLink)))
    else:
        subject = seq(oid(kFlatFileData), kObsoleteLink)
    indirect = seq(subject, seq(seq(oid(kSha1), null()), octets(digest)))
    attributes = set_of(
        seq(oid(kCatalogNameValue), set_of(name_value("File", os.path.basename(path).lower()))),
        seq(oid(kCatalogNameValue), set_of(name_value("OSAttr", osAttr))),
        seq(oid(kCatalogMemberInfo),
            set_of(seq(bmp(kPeSubject if isImage else kFlatSubject), integer(kMemberInfoVersion)))),
        seq(oid(kIndirectData), set_of(indirect)))
    # The member's tag is its hash in upper-case hexadecimal, as UTF-16.
    tag = digest.hex().upper().encode("utf-16-le")
    return seq(octets(tag), attributes), digest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--os", required=True, help="OSAttr value, e.g. 2:6.1,2:10.0")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    members = []
    for path in args.files:
        entry, digest = member(path, args.os)
        members.append(entry)
        print(f"make_catalog: {os.path.basename(path)} sha1 {digest.hex()}")
    listId = hashlib.sha1(b"".join(members)).digest()[:16]
    ctl = seq(
        seq(oid(kCatalogList)),
        octets(listId),
        utc_time(datetime.datetime.now(datetime.timezone.utc)),
        seq(oid(kCatalogListMember), null()),
        seq(*members),
        explicit(0, seq(seq(oid(kCatalogNameValue), octets(name_value("OSAttr", args.os))))))
    signedData = seq(
        integer(1),
        set_of(seq(oid(kSha1), null())),
        seq(oid(kCertificateTrustList), explicit(0, ctl)),
        set_of())
    with open(args.out, "wb") as f:
        f.write(seq(oid(kSignedData), explicit(0, signedData)))


if __name__ == "__main__":
    main()
