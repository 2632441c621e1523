#!/usr/bin/env python3
"""Cases for check_package.py: the project's INF passes against an image that
reads the three settings; each edit that breaks an agreement fails its check."""
import contextlib
import hashlib
import io
import os
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import check_package  # noqa: E402

kDevice = "USB\\VID_FFFF&PID_0D15 FF"
kSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)"


class CheckPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(here, "usbdisp.inf")) as f:
            cls.inf = f.read()
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_check(self, inf, imageStrings=("EP2Timeout", "DDRPHASE", "UpdateEncoding"), device=kDevice, catalogHoldsInf=True):
        paths = {name: os.path.join(self.dir.name, name) for name in ("usbdisp.inf", "usbdisp.sys", "usbdisp.cat")}
        with open(paths["usbdisp.inf"], "w") as f:
            f.write(inf)
        with open(paths["usbdisp.sys"], "wb") as f:
            f.write(b"MZ" + b"\0" * 64 + b"\0\0".join(s.encode("utf-16-le") for s in imageStrings) + b"\0" * 8)
        with open(paths["usbdisp.cat"], "wb") as f:
            f.write(b"catalogue:" + (hashlib.sha1(inf.encode()).digest() if catalogHoldsInf else b""))
        sys.argv = ["check_package.py", "--inf", paths["usbdisp.inf"], "--image", paths["usbdisp.sys"],
                    "--catalog", paths["usbdisp.cat"], "--device", device, "--sddl", kSddl]
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_package.main()
        return status, out.getvalue()

    def test_project_inf_passes(self):
        status, out = self.run_check(self.inf)
        self.assertEqual(status, 0, out)
        self.assertIn("hardware ID USB\\VID_FFFF&PID_0D15 is the emulated adapter's", out)
        self.assertIn(f"device security {kSddl}", out)

    def test_each_disagreement_fails_its_check(self):
        cases = {
            "other adapter": (dict(device="USB\\VID_FFFF&PID_0D16 FF"), "hardware IDs"),
            "security opened to users": (dict(inf=self.inf.replace("(A;;GA;;;BA)\"", "(A;;GA;;;BU)\"")),
                                         "device security D:P(A;;GA;;;SY)(A;;GA;;;BU)"),
            "service renamed": (dict(inf=self.inf.replace("AddService = usbdisp,", "AddService = usbdsp,")),
                                "service usbdsp for image usbdisp.sys"),
            "auto start": (dict(inf=self.inf.replace("StartType     = 3", "StartType     = 2")), "StartType 2"),
            "not the function driver": (dict(inf=self.inf.replace("usbdisp, 0x00000002,", "usbdisp, 0x00000000,")),
                                        "does not associate the service"),
            "setting forced": (dict(inf=self.inf.replace("AddReg = UsbDisp_Security",
                                                         "AddReg = UsbDisp_Security\nHKR,,DDRPHASE,1,98")),
                               "the package writes settings"),
            "setting the image does not read": (dict(imageStrings=("EP2Timeout", "UpdateEncoding")),
                                                "documented setting DDRPHASE does not occur in the image"),
            "encoding setting the image does not read": (dict(imageStrings=("EP2Timeout", "DDRPHASE")),
                                                         "documented setting UpdateEncoding does not occur in the image"),
            "image carries another descriptor": (dict(imageStrings=("EP2Timeout", "DDRPHASE", "UpdateEncoding",
                                                                  "D:P(A;;GA;;;WD)")),
                                                 "the image carries descriptors"),
            "catalogue of another INF": (dict(catalogHoldsInf=False), "does not hold the INF's hash"),
        }
        for name, (change, message) in cases.items():
            with self.subTest(name):
                arguments = dict(inf=self.inf)
                arguments.update(change)
                status, out = self.run_check(**arguments)
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)


if __name__ == "__main__":
    unittest.main()
