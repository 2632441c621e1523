#!/usr/bin/env python3
"""Checks that the driver package agrees with what it installs, by reading
each side: the INF's hardware ID against the emulated adapter's device
descriptor (as print_hardware_id prints it), its service and file names
against the image, the registry values it documents against the names the
image reads, its device security against the required descriptor and against
any descriptor string the image carries, and the catalogue against the INF.
Prints one line per check; exits 1 when one fails.
  check_package.py --inf F --image F --catalog F --device "USB\\VID_..&PID_.. FF" --sddl S
"""
import argparse
import hashlib
import os
import re
import sys

kUsbDeviceClass = ("USBDevice", "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}")
kVendorSpecificClass = "FF"
kAssociateService = 0x2  # AddService flag: the service is the device's function driver
kKernelDriver = "1"
kDemandStart = "3"
kDriversDirectory = "%12%"


def split_comment(raw):
    """A line's text and its comment: a ';' outside double quotes starts it."""
    quoted = False
    for i, c in enumerate(raw):
        if c == '"':
            quoted = not quoted
        elif c == ";" and not quoted:
            return raw[:i], raw[i + 1:]
    return raw, ""


def read_inf(path):
    """Sections of an INF: name (lower case) -> list of (key, value) lines,
    plus the text of every comment."""
    sections, comments, current = {}, [], None
    with open(path, encoding="ascii") as f:
        for raw in f:
            line, comment = split_comment(raw)
            if comment.strip():
                comments.append(comment.rstrip("\n"))
            line = line.strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].strip().lower(), [])
            elif current is not None:
                key, equals, value = line.partition("=")
                current.append((key.strip(), value.strip()) if equals else ("", line))
    return sections, comments


def values(sections, section, key):
    return [v for k, v in sections.get(section.lower(), []) if k.lower() == key.lower()]


def one(sections, section, key):
    found = values(sections, section, key)
    return found[0] if len(found) == 1 else None


def fields(text):
    return [f.strip().strip('"') for f in text.split(",")]


def utf16_strings(data, minimum=4):
    """Printable UTF-16LE strings in a binary, as `strings -el` finds them."""
    pattern = re.compile(rb"(?:[\x20-\x7e]\x00){%d,}" % minimum)
    return {m.group().decode("utf-16-le") for m in pattern.finditer(data)}


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, condition, good, bad):
        print(f"  {'ok  ' if condition else 'FAIL'}  {good if condition else bad}")
        self.failures += 0 if condition else 1

    def note(self, text):
        print(f"  note  {text}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inf", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--catalog", required=True)
    parser.add_argument("--device", required=True, help="hardware ID and device class byte of the adapter")
    parser.add_argument("--sddl", required=True, help="the device security the package must apply")
    args = parser.parse_args()
    sections, comments = read_inf(args.inf)
    with open(args.image, "rb") as f:
        image = f.read()
    with open(args.catalog, "rb") as f:
        catalog = f.read()
    with open(args.inf, "rb") as f:
        infHash = hashlib.sha1(f.read()).digest()
    hardwareId, deviceClass = args.device.split()
    imageFile = os.path.basename(args.image).lower()
    check = Checks()
    print(f"check-package: {args.inf} against {args.image} and the emulated adapter")

    # Models: the x64 list and the hardware ID in it.
    manufacturer = sections.get("manufacturer", [])
    decorated = [fields(v) for _, v in manufacturer]
    models = [f"{d[0]}.{arch}" for d in decorated for arch in d[1:] if arch.lower() == "ntamd64"]
    check(len(models) == 1, f"one x64 model list: [{models[0] if models else ''}]",
          f"model lists for x64: {models}")
    entries = [fields(v) for _, v in sections.get(models[0].lower(), [])] if models else []
    ids = [e[1] for e in entries if len(e) > 1]
    check(len(ids) == 1 and ids[0].lower() == hardwareId.lower(),
          f"hardware ID {hardwareId} is the emulated adapter's", f"hardware IDs {ids}, the adapter's is {hardwareId}")
    install = entries[0][0] if entries else ""

    # Class: a vendor-specific USB device installs in the USB device class.
    classPair = (one(sections, "version", "Class"), (one(sections, "version", "ClassGuid") or "").upper())
    if deviceClass.upper() == kVendorSpecificClass:
        check(classPair == kUsbDeviceClass, f"device class {classPair[0]} {classPair[1]} for a vendor-specific device",
              f"device class {classPair}, want {kUsbDeviceClass} for a vendor-specific device")
    else:
        check.note(f"the adapter declares class {deviceClass}: review the INF's class {classPair}")

    # Service: demand-start kernel driver, the function driver, named after the image it runs.
    addService = one(sections, f"{install}.NT.Services", "AddService")
    service = fields(addService) if addService else []
    check(len(service) >= 3 and int(service[1], 0) & kAssociateService,
          f"service '{service[0] if service else ''}' is the device's function driver",
          f"AddService '{addService}' does not associate the service with the device")
    if len(service) >= 3:
        section = service[2]
        check(service[0].lower() + ".sys" == imageFile, f"service name {service[0]} matches the image {imageFile}",
              f"service {service[0]} for image {imageFile}")
        check(one(sections, section, "ServiceType") == kKernelDriver and one(sections, section, "StartType") == kDemandStart,
              "kernel driver, demand start", f"ServiceType {one(sections, section, 'ServiceType')}, "
              f"StartType {one(sections, section, 'StartType')}")
        binary = (one(sections, section, "ServiceBinary") or "").lower()
        check(binary == f"{kDriversDirectory}\\{imageFile}", f"ServiceBinary {binary}", f"ServiceBinary {binary}")
    copyLists = values(sections, f"{install}.NT", "CopyFiles")
    copied = [k or v for c in copyLists for k, v in sections.get(c.lower(), [])]
    check([c.lower() for c in copied] == [imageFile], f"copies {imageFile}", f"copies {copied}")
    sources = [k.lower() for k, _ in sections.get("sourcedisksfiles", [])]
    check(sources == [imageFile], f"source disk lists {imageFile}", f"source disk lists {sources}")

    # Settings: documented with their defaults, not written.
    documented = {m.group(1): m.group(2) for c in comments for m in [re.match(r"\s+(\w+)\s+(REG_\w+)\s", c)] if m}
    readByImage = utf16_strings(image)
    for name in documented:
        check(name in readByImage, f"documented setting {name} ({documented[name]}) is a name the image reads",
              f"documented setting {name} does not occur in the image")
    names = {s for s in readByImage if re.fullmatch(r"[A-Za-z0-9]+", s)}
    for name in sorted(names - set(documented)):
        check.note(f"the image names '{name}', which the INF does not document")
    written = [k for lines in sections.values() for k, v in lines if any(n.lower() in v.lower() for n in documented)]
    check(not written, "the settings are not written by the package", f"the package writes settings: {written}")

    # Device security.
    hwAddReg = values(sections, f"{install}.NT.HW", "AddReg")
    # An add-registry line: root, subkey, value name, flags, value.
    entries = [fields(v) for r in hwAddReg for k, v in sections.get(r.lower(), []) if not k]
    security = [e[4] for e in entries if len(e) >= 5 and e[2].lower() == "security"]
    sddl = security[0] if len(security) == 1 else None
    check(sddl == args.sddl, f"device security {sddl}", f"device security {sddl}, want {args.sddl}")
    inImage = sorted(s for s in readByImage if s.startswith("D:"))
    if inImage:
        check(inImage == [args.sddl], f"the image applies the same descriptor {inImage[0]}",
              f"the image carries descriptors {inImage}, the INF {sddl}")
    else:
        check.note("the image carries no descriptor string of its own: the INF's entry is the only one applied")

    # Catalogue.
    catalogName = (one(sections, "version", "CatalogFile") or "").lower()
    check(catalogName == os.path.basename(args.catalog).lower(), f"CatalogFile {catalogName}",
          f"CatalogFile {catalogName}, built {os.path.basename(args.catalog)}")
    check(infHash in catalog, f"the catalogue holds the INF's hash {infHash.hex()}",
          "the catalogue does not hold the INF's hash")

    print("check-package: " + ("PASS" if not check.failures else f"FAIL ({check.failures} checks)"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
