"""The TLS tests' certificates (make_test_certs.sh), made once per test
class in a scratch directory of its own and removed afterwards."""

import os
import shutil
import subprocess
import tempfile

MAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_test_certs.sh")


class TestCertificates:
    """A unittest.TestCase mixin: `cert(name)` is a file of the set
    (ca.pem, leaf.pem, leaf.key, ...), `pin(name)` a leaf's sha256:HEX."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certs = tempfile.mkdtemp(prefix="veltrane-test-certs-")
        subprocess.run([MAKE, cls.certs], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)
        super().tearDownClass()

    def cert(self, name):
        return os.path.join(self.certs, name)

    def pin(self, name):
        with open(self.cert(name + ".pin")) as f:
            return f.read().strip()
