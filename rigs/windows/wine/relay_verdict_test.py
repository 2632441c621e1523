#!/usr/bin/env python3
"""Cases for relay_verdict.py: small relay logs in Wine's line format, each
with one fault the verdict must catch, and the clean life cycle it must pass."""
import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import relay_verdict  # noqa: E402

kBase = 0x21A0000
kImageSize = 0x11000
kPdo = 0x37BEB0
kDevice = 0x37C1C0
kDispatch = kBase + 0x1C70
kInside = kBase + 0x1234  # a return address inside the image
kOutside = 0x140001588  # one in the host process


def call(func, args, ret=kInside, tid="00e0"):
    return f"{tid}:Call ntoskrnl.exe.{func}({','.join(f'{a:08x}' for a in args)}) ret={ret:08x}"


def back(func, retval, ret=kInside, tid="00e0"):
    return f"{tid}:Ret  ntoskrnl.exe.{func}() retval={retval:08x} ret={ret:08x}"


def removal(code, tid="00e4"):
    return [f"{tid}:trace:plugplay:send_remove_device_irp Removing device {kPdo:016X}, code {code:x}.",
            f"{tid}:Call driver dispatch {kDispatch:016X} (device={kDevice:016X},irp=00000000014A03F0)"]


def life_cycle(entry=0, addDevice=0, freeSecond=True, extra=(), unload=True):
    """DriverEntry, AddDevice taking a device, an attachment and two pool
    blocks, both removal requests, then unload; the knobs put faults in."""
    lines = [f'00e0:trace:loaddll:build_module Loaded L"C:\\\\windows\\\\system32\\\\drivers\\\\usbdisp.sys" '
             f"at {kBase:016X}: native",
             f"00e0:Call driver init {kBase + 0x8720:016X} (obj=00000000003766F0,str=L\"x\")",
             call("ExAllocatePoolWithTag", [0, 0x78, 0x4D303032]),
             back("ExAllocatePoolWithTag", 0x14A0370),
             f"00e0:Ret  driver init {kBase + 0x8720:016X} (obj=00000000003766F0,str=L\"x\") retval={entry:08x}",
             call("IoCreateDevice", [0x3766F0, 0x858, 0, 0x22, 0x180, 0, 0x1A9F158]),
             back("IoCreateDevice", 0),
             call("IoAttachDeviceToDeviceStack", [kDevice, kPdo]),
             back("IoAttachDeviceToDeviceStack", kPdo),
             call("ExAllocatePoolWithTag", [1, 0x800000, 0x4D303032]),
             back("ExAllocatePoolWithTag", 0x21C0040),
             f"00e0:trace:plugplay:load_function_driver AddDevice routine {kBase + 0x12B0:016X} returned {addDevice:x}.",
             # The host process's own calls are not the driver's.
             call("ExAllocatePoolWithTag", [0, 0x10, 0], ret=kOutside),
             back("ExAllocatePoolWithTag", 0x5550000, ret=kOutside),
             *extra,
             *removal(0x17),
             *removal(2),
             call("ExFreePool", [0x21C0040], tid="00e4"),
             call("IoDetachDevice", [kPdo], tid="00e4"),
             call("IoDeleteDevice", [kDevice], tid="00e4")]
    if unload:
        lines.append(f"00e4:Call driver unload {kBase + 0x15E0:016X} (obj=00000000003766F0)")
        if freeSecond:
            lines.append(call("ExFreePool", [0x14A0370], tid="00e4"))
        lines.append(f"00e4:Ret  driver unload {kBase + 0x15E0:016X} (obj=00000000003766F0)")
    return lines


class RelayVerdictTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        header = bytearray(0x200)
        header[0:2] = b"MZ"
        struct.pack_into("<I", header, 0x3C, 0x80)
        header[0x80:0x84] = b"PE\0\0"
        struct.pack_into("<I", header, 0x80 + 24 + 56, kImageSize)
        cls.image = os.path.join(cls.dir.name, "usbdisp.sys")
        with open(cls.image, "wb") as f:
            f.write(header)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def judge(self, lines):
        log = os.path.join(self.dir.name, "relay.log")
        with open(log, "w") as f:
            f.write("\n".join(lines) + "\n")
        out = io.StringIO()
        sys.argv = ["relay_verdict.py", "--image", self.image, "--log", log]
        with contextlib.redirect_stdout(out):
            status = relay_verdict.main()
        return status, out.getvalue()

    def test_clean_life_cycle_passes(self):
        status, out = self.judge(life_cycle())
        self.assertEqual(status, 0, out)
        self.assertIn("pool blocks: 2 taken, 2 given back", out)
        self.assertIn("devices: 1 created, 1 deleted", out)

    def test_each_fault_fails_with_its_message(self):
        stubCall = ["00e0:wine: Call from 00000000021A3000 to unimplemented function ntoskrnl.exe.KeStallExecutionProcessor, aborting"]
        doubleFree = [call("ExFreePool", [0x21C0040]), call("ExFreePool", [0x21C0040])]
        heldLock = [call("KeAcquireSpinLockRaiseToDpc", [0x37C3F0]), back("KeAcquireSpinLockRaiseToDpc", 0)]
        leakedMdl = [call("IoAllocateMdl", [0x21C0040, 0x800000, 0, 0, 0]), back("IoAllocateMdl", 0x37D8E0)]
        cases = {
            "DriverEntry failed": (life_cycle(entry=0xC000009A), "DriverEntry returned 0xc000009a"),
            "AddDevice failed": (life_cycle(addDevice=0xC0000001), "AddDevice returned 0xc0000001"),
            "pool block leaked": (life_cycle(freeSecond=False), "pool blocks: 1 of 2 still held"),
            "no unload": (life_cycle(unload=False), "the driver was not unloaded"),
            "Wine stub called": (life_cycle(extra=stubCall), "called a Wine stub: ntoskrnl.exe.KeStallExecutionProcessor"),
            "double free": (life_cycle(extra=doubleFree), "given back but never taken"),
            "spin lock held": (life_cycle(extra=heldLock), "spin locks: 1 of 1 still held"),
            "MDL leaked": (life_cycle(extra=leakedMdl), "MDLs: 1 of 1 still held"),
        }
        for name, (lines, message) in cases.items():
            with self.subTest(name):
                status, out = self.judge(lines)
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)

    def test_urb_from_the_usb_library_is_the_drivers_to_free(self):
        usbd = ["00e0:Call usbd.sys.USBD_CreateConfigurationRequestEx(014a0900,01a9f200) ret=%08x" % kInside,
                "00e0:Ret  usbd.sys.USBD_CreateConfigurationRequestEx() retval=014a0510 ret=%08x" % kInside]
        status, out = self.judge(life_cycle(extra=usbd))
        self.assertEqual(status, 1, out)
        self.assertIn("pool blocks: 1 of 3 still held: 0x14a0510 URB from usbd.sys", out)
        status, out = self.judge(life_cycle(extra=usbd + [call("ExFreePool", [0x14A0510])]))
        self.assertEqual(status, 0, out)

    def test_pool_block_freed_by_a_tail_call_from_outside_balances(self):
        # The image's completion callback jumps to ExFreePool: the relay
        # prints its caller's return address, outside the image.
        block = [call("ExAllocatePoolWithTag", [0, 0x40, 0x556F7350]), back("ExAllocatePoolWithTag", 0x14A0610),
                 call("ExFreePool", [0x14A0610], ret=kOutside, tid="00f0")]
        status, out = self.judge(life_cycle(extra=block))
        self.assertEqual(status, 0, out)
        self.assertIn("pool blocks: 3 taken, 3 given back", out)
        # The host's own blocks freed outside the image are not the image's.
        foreign = [call("ExFreePool", [0x5550000], ret=kOutside)]
        status, out = self.judge(life_cycle(extra=foreign))
        self.assertEqual(status, 0, out)
        self.assertIn("pool blocks: 2 taken, 2 given back", out)

    def test_block_taken_again_while_held_fails(self):
        # The same address handed out twice means a free the log did not show.
        twice = [call("ExAllocatePoolWithTag", [0, 0x40, 0x556F7350]), back("ExAllocatePoolWithTag", 0x14A0610),
                 call("ExAllocatePoolWithTag", [0, 0x40, 0x556F7350]), back("ExAllocatePoolWithTag", 0x14A0610),
                 call("ExFreePool", [0x14A0610])]
        status, out = self.judge(life_cycle(extra=twice))
        self.assertEqual(status, 1, out)
        self.assertIn("pool blocks: taken again while still held (a give-back the log does not show): "
                      "0x14a0610 'PsoU'", out)

    def test_spin_lock_handed_between_threads_balances(self):
        # Thread 00e0 releases while 00e4 is already waiting: the acquire of
        # 00e4 is announced before the release of 00e0 is.
        lock = 0x3AD960
        interleaved = [call("KeAcquireSpinLockRaiseToDpc", [lock]), back("KeAcquireSpinLockRaiseToDpc", 0),
                       call("KeAcquireSpinLockRaiseToDpc", [lock], tid="00e4"),
                       call("KeReleaseSpinLock", [lock, 0]),
                       back("KeAcquireSpinLockRaiseToDpc", 0, tid="00e4"),
                       call("KeReleaseSpinLock", [lock, 0], tid="00e4")]
        status, out = self.judge(life_cycle(extra=interleaved))
        self.assertEqual(status, 0, out)
        self.assertIn("spin locks: 2 taken, 2 given back", out)

    def test_removal_of_another_device_does_not_count(self):
        lines = [line.replace(f"{kPdo:016X}, code", "000000000037C2A0, code") for line in life_cycle()]
        status, out = self.judge(lines)
        self.assertEqual(status, 1, out)
        self.assertIn("no surprise-removal request reached the driver", out)

    def test_image_never_loaded(self):
        status, out = self.judge(life_cycle()[1:])
        self.assertEqual(status, 1)
        self.assertIn("was never loaded", out)


if __name__ == "__main__":
    unittest.main()
