#!/usr/bin/env python3
"""Judges a Wine relay log of the driver image: did DriverEntry and AddDevice
succeed, did removal and unload reach the driver, and did the driver give back
everything it took from the kernel (pool, MDLs, IRPs, devices, attachments,
interface names, spin locks)?

Only calls made from inside the image count: the image's load address comes
from the loader's trace line and its size from the image's own PE header, and
a relay line belongs to the driver when its return address lies in between.
With --expect-start the device must also have started (the start sequence
ends by enabling the adapter's interface). Prints a short verdict; exits 1
when a check fails, 2 when the log cannot be read.
"""
import argparse
import re
import struct
import sys
from collections import Counter, defaultdict

STATUS_SUCCESS = 0
SURPRISE_REMOVAL = 0x17  # IRP_MN_SURPRISE_REMOVAL
REMOVE_DEVICE = 0x02  # IRP_MN_REMOVE_DEVICE

RELAY = re.compile(
    r"^(?P<tid>[0-9a-f]+):(?P<kind>Call|Ret) +(?P<func>[\w.]+)\((?P<args>.*?)\)"
    r"(?: retval=(?P<retval>[0-9a-f]+))? ret=(?P<ret>[0-9a-f]+)$")
LOADED = re.compile(r'trace:loaddll:\w+ Loaded L"(?P<path>[^"]+)" at (?P<base>[0-9A-Fa-f]+)')
DRIVER_CALL = re.compile(
    r"^(?P<tid>[0-9a-f]+):(?P<kind>Call|Ret) +driver (?P<what>init|unload|dispatch) (?P<addr>[0-9A-Fa-f]+)"
    r"(?: \((?P<args>[^)]*)\))?(?: retval=(?P<retval>[0-9a-f]+))?")
ADD_DEVICE = re.compile(r"load_function_driver AddDevice routine (?P<addr>[0-9A-Fa-f]+) returned (?P<status>[0-9a-fx]+)")
REMOVING = re.compile(r"^(?P<tid>[0-9a-f]+):trace:plugplay:send_remove_device_irp Removing device (?P<pdo>[0-9A-Fa-f]+), code (?P<code>[0-9a-f]+)")
UNIMPLEMENTED = re.compile(r"unimplemented function (?P<name>[\w.]+)")
FIXME = re.compile(r"^(?P<tid>[0-9a-f]+):fixme:ntoskrnl:(?P<func>\w+)")


def image_size(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    peOffset = struct.unpack_from("<I", data, 0x3C)[0]
    optionalHeader = peOffset + 24
    return struct.unpack_from("<I", data, optionalHeader + 56)[0]  # SizeOfImage


def hexint(text):
    return int(text, 16)


def low32(text):
    # The relay prints 32-bit arguments from 64-bit registers: upper halves are noise.
    return hexint(text) & 0xFFFFFFFF


class Verdict:
    def __init__(self):
        self.failures = 0

    def ok(self, text):
        print(f"  ok    {text}")

    def fail(self, text):
        print(f"  FAIL  {text}")
        self.failures += 1

    def note(self, text):
        print(f"  note  {text}")

    def check(self, condition, good, bad):
        self.ok(good) if condition else self.fail(bad)


class Ledger:
    """What the driver holds: keyed by address, with the calls that took it."""

    def __init__(self, name):
        self.name = name
        self.live = {}
        self.taken = 0
        self.given = 0
        self.strays = []
        self.retaken = []

    def take(self, key, what=""):
        self.taken += 1
        if key in self.live:  # its free never showed in the log
            self.retaken.append((key, self.live[key]))
        self.live[key] = what

    def give(self, key):
        if key in self.live:
            del self.live[key]
            self.given += 1
        else:
            self.strays.append(key)

    def judge(self, verdict):
        if self.strays:
            verdict.fail(f"{self.name}: given back but never taken (double or wrong free): "
                         + ", ".join(f"{k:#x}" for k in self.strays))
        if self.retaken:
            verdict.fail(f"{self.name}: taken again while still held (a give-back the log does not show): "
                         + ", ".join(f"{k:#x}{(' ' + w) if w else ''}" for k, w in self.retaken))
        if self.live:
            verdict.fail(f"{self.name}: {len(self.live)} of {self.taken} still held: "
                         + ", ".join(f"{k:#x}{(' ' + w) if w else ''}" for k, w in self.live.items()))
        elif not self.strays and not self.retaken:
            verdict.ok(f"{self.name}: {self.taken} taken, {self.given} given back")


def tag_name(tag):
    return "'" + tag.to_bytes(4, "little").decode("latin-1") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--expect-start", action="store_true",
                        help="the device must also start: its adapter interface enabled")
    args = parser.parse_args()
    imageName = args.image.replace("\\", "/").rsplit("/", 1)[-1].lower()
    try:
        size = image_size(args.image)
        with open(args.log, errors="replace") as f:
            lines = f.read().splitlines()
    except (OSError, struct.error) as error:
        print(f"relay-verdict: cannot read: {error}")
        return 2

    base = None
    for line in lines:
        m = LOADED.search(line)
        if m and m["path"].replace("\\\\", "\\").lower().endswith("\\" + imageName):
            base = hexint(m["base"])
    verdict = Verdict()
    if base is None:
        print(f"relay-verdict: {imageName} was never loaded (no loader line in {args.log})")
        return 1
    end = base + size
    inImage = lambda address: base <= address < end
    print(f"relay-verdict: {imageName} loaded at {base:#x}, {size:#x} bytes")

    pool = Ledger("pool blocks")
    mdls = Ledger("MDLs")
    irps = Ledger("IRPs allocated")
    built = Ledger("IRPs built and sent down")
    attachments = Ledger("attachments")
    names = Ledger("interface names")
    locks = Ledger("spin locks")
    devicesCreated = devicesDeleted = 0
    pending = defaultdict(list)  # thread -> stack of (function, arguments) awaiting their Ret line
    calls = Counter()
    fixmes = Counter()
    stubs = []
    faults = []
    entryStatus = addDeviceStatus = None
    unloadCalled = unloadReturned = False
    lowerDevices = set()
    removalCodes = {}  # thread -> code of the removal request Wine is sending
    removalsSeen = set()
    sentDown = []  # (control code, status) of the built requests the driver sent down
    interfacesEnabled = 0

    for line in lines:
        m = DRIVER_CALL.match(line)
        if m and inImage(hexint(m["addr"])):
            what, kind = m["what"], m["kind"]
            if what == "init" and kind == "Ret":
                entryStatus = low32(m["retval"]) if m["retval"] else None
            elif what == "unload":
                unloadCalled |= kind == "Call"
                unloadReturned |= kind == "Ret"
            elif what == "dispatch" and kind == "Call" and m["tid"] in removalCodes:
                removalsSeen.add(removalCodes.pop(m["tid"]))
            continue
        m = ADD_DEVICE.search(line)
        if m and inImage(hexint(m["addr"])):
            addDeviceStatus = int(m["status"], 16) & 0xFFFFFFFF
            continue
        m = REMOVING.match(line)
        if m:
            if hexint(m["pdo"]) in lowerDevices:
                removalCodes[m["tid"]] = int(m["code"], 16)
            continue
        m = UNIMPLEMENTED.search(line)
        if m:
            stubs.append(m["name"])
            continue
        m = FIXME.match(line)
        if m and pending[m["tid"]]:
            # Printed inside a call the driver made, which is still open.
            fixmes[pending[m["tid"]][-1][0]] += 1
            continue
        if "err:seh" in line or "Unhandled exception" in line or "page fault" in line:
            faults.append(line.strip())
            continue

        m = RELAY.match(line)
        if m and not inImage(hexint(m["ret"])):
            # A block the image took, freed from outside it: a callback of the
            # image's that ends in a tail call to the free returns to its
            # caller, whose address the relay prints.
            if (m["kind"] == "Call" and m["func"].split(".")[-1] in ("ExFreePool", "ExFreePoolWithTag")
                    and m["args"] and hexint(m["args"].split(",")[0]) in pool.live):
                pool.give(hexint(m["args"].split(",")[0]))
            continue
        if not m:
            continue
        tid, func = m["tid"], m["func"].split(".")[-1]
        if m["kind"] == "Call":
            argv = [a for a in m["args"].split(",") if a]
            pending[tid].append((func, argv))
            calls[func] += 1
            # Frees and releases count when called, takes when they return, so
            # that lines of several threads keep the order of the operations.
            if func in ("ExFreePool", "ExFreePoolWithTag"):
                pool.give(hexint(argv[0]))
            elif func == "IoFreeMdl":
                mdls.give(hexint(argv[0]))
            elif func == "IoFreeIrp":
                irps.give(hexint(argv[0]))
            elif func in ("IofCallDriver", "IoCallDriver", "PoCallDriver") and hexint(argv[1]) in built.live:
                pending[tid][-1] = (func, argv + [built.live[hexint(argv[1])]])
                built.give(hexint(argv[1]))
            elif func == "IoDetachDevice":
                attachments.give(hexint(argv[0]))
            elif func == "IoDeleteDevice":
                devicesDeleted += 1
            elif func == "RtlFreeUnicodeString" and hexint(argv[0]) in names.live:
                names.give(hexint(argv[0]))
            elif func == "KeReleaseSpinLock":
                locks.give(hexint(argv[0]))
            continue

        # A Ret line closes the newest open call of the same function on that thread.
        stack = pending[tid]
        while stack and stack[-1][0] != func:
            stack.pop()
        if not stack:
            continue
        _, argv = stack.pop()
        result = hexint(m["retval"]) if m["retval"] else 0
        if func == "ExAllocatePoolWithTag" and result:
            pool.take(result, tag_name(low32(argv[2])))
        elif func == "USBD_CreateConfigurationRequestEx" and result:
            pool.take(result, "URB from usbd.sys")  # the USB library's pool block, the caller's to free
        elif func == "KeAcquireSpinLockRaiseToDpc":
            locks.take(hexint(argv[0]))
        elif func == "IoAllocateMdl" and result:
            mdls.take(result)
        elif func == "IoAllocateIrp" and result:
            irps.take(result)
        elif func == "IoBuildDeviceIoControlRequest" and result:
            built.take(result, f"code {low32(argv[0]):#x}")
        elif func in ("IofCallDriver", "IoCallDriver", "PoCallDriver") and len(argv) > 2:
            sentDown.append((argv[2], low32(m["retval"])))
        elif func == "IoCreateDevice" and low32(m["retval"]) == STATUS_SUCCESS:
            devicesCreated += 1
        elif func == "IoAttachDeviceToDeviceStack" and result:
            attachments.take(result)
            lowerDevices.add(result)
        elif func == "IoRegisterDeviceInterface" and low32(m["retval"]) == STATUS_SUCCESS:
            names.take(hexint(argv[3]))
        elif func == "IoSetDeviceInterfaceState" and low32(argv[1]) and low32(m["retval"]) == STATUS_SUCCESS:
            interfacesEnabled += 1

    print(f"relay-verdict: {sum(calls.values())} kernel calls from the image, {len(calls)} services")
    verdict.check(entryStatus == STATUS_SUCCESS, "DriverEntry returned STATUS_SUCCESS",
                  f"DriverEntry returned {entryStatus if entryStatus is None else hex(entryStatus)}")
    verdict.check(addDeviceStatus == STATUS_SUCCESS, "AddDevice returned STATUS_SUCCESS",
                  f"AddDevice returned {addDeviceStatus if addDeviceStatus is None else hex(addDeviceStatus)}")
    if args.expect_start:
        verdict.check(interfacesEnabled > 0, "the device started: its adapter interface was enabled",
                      "the device did not start: no interface was enabled")
    verdict.check(SURPRISE_REMOVAL in removalsSeen, "surprise removal reached the driver",
                  "no surprise-removal request reached the driver")
    verdict.check(REMOVE_DEVICE in removalsSeen, "removal reached the driver", "no removal request reached the driver")
    verdict.check(unloadCalled and unloadReturned, "unload ran and returned", "the driver was not unloaded")
    for ledger in (pool, mdls, irps, built, attachments, names, locks):
        ledger.judge(verdict)
    verdict.check(devicesCreated == devicesDeleted and devicesCreated > 0,
                  f"devices: {devicesCreated} created, {devicesDeleted} deleted",
                  f"devices: {devicesCreated} created, {devicesDeleted} deleted")
    for name in stubs:
        verdict.fail(f"called a Wine stub: {name}")
    for line in faults[:5]:
        verdict.fail(f"fault: {line}")
    for what, status in sentDown[:3]:
        verdict.note(f"request {what} sent down came back {status:#010x}")
    if fixmes:
        verdict.note("Wine semi-stubs met (they return without doing the work): "
                     + ", ".join(f"{f} x{n}" for f, n in sorted(fixmes.items())))
    print("relay-verdict: " + ("PASS" if not verdict.failures else f"FAIL ({verdict.failures} checks)"))
    return 1 if verdict.failures else 0


if __name__ == "__main__":
    sys.exit(main())
