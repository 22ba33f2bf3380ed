"""The Python distribution as `cmake --install` lays it down.

Usage: installed_package_test.py BUILD_DIR VERSION

Installs the python component of BUILD_DIR: under /usr and /usr/local (into a
DESTDIR) it lands in the site folder Debian's python3 searches there, under
any other prefix in that prefix's lib/python3.X/site-packages. The installed
files are the build tree's python/modules, byte for byte; the stubs name
every message and enum; pip shows every file and uninstalls them all.
"""
import ast
import filecmp
import glob
import os
import shutil
import site
import subprocess
import sys
import sysconfig
import tempfile
import unittest

BUILD_DIR, VERSION = sys.argv[1:3]
BUILD_FOLDER = os.path.join(BUILD_DIR, "python", "modules")
MODULES = ["vector_pb2", "spatial_pb2", "meta_pb2", "concept_pb2"]
DIST_INFO = "qarnmessages-%s.dist-info" % VERSION


def install(prefix, destdir=""):
    """Installs the python component; returns the site folder and cmake's output."""
    result = subprocess.run(["cmake", "--install", BUILD_DIR, "--component", "python", "--prefix", prefix],
                            env=dict(os.environ, DESTDIR=destdir), check=True, capture_output=True, text=True)
    [record] = glob.glob(os.path.join(destdir + prefix, "**", DIST_INFO, "RECORD"), recursive=True)
    return os.path.dirname(os.path.dirname(record)), result.stdout


def files_below(folder):
    names = set()
    for root, dirs, files in os.walk(folder):
        names.update(os.path.relpath(os.path.join(root, f), folder) for f in files)
    return names


def pip(*args, folder):
    return subprocess.run([sys.executable, "-m", "pip", "--disable-pip-version-check", *args],
                          env=dict(os.environ, PYTHONPATH=folder), capture_output=True, text=True)


class SiteFolder(unittest.TestCase):
    def test_under_usr_and_usr_local_where_python3_searches(self):
        for prefix in ["/usr", "/usr/local"]:
            with self.subTest(prefix=prefix), tempfile.TemporaryDirectory() as destdir:
                folder, _ = install(prefix, destdir)
                searched = "/" + os.path.relpath(folder, destdir)
                self.assertIn(searched, site.getsitepackages())
                self.assertTrue(searched.startswith(prefix + "/lib/"), searched)

    def test_under_another_prefix_in_its_site_packages_with_a_hint(self):
        with tempfile.TemporaryDirectory() as prefix:
            folder, output = install(prefix)
            self.assertEqual(folder, sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix}))
            self.assertIn("put %s on PYTHONPATH" % folder, output)


class Installed(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp()
        self.folder, _ = install(self.prefix)

    def tearDown(self):
        shutil.rmtree(self.prefix)

    def test_files_are_the_build_trees(self):
        names = files_below(self.folder)
        self.assertEqual(names, {n for n in files_below(BUILD_FOLDER) if "__pycache__" not in n})
        _, mismatch, errors = filecmp.cmpfiles(self.folder, BUILD_FOLDER, sorted(names), shallow=False)
        self.assertEqual(mismatch + errors, [])

    def test_each_stub_names_every_message_and_enum_of_its_module(self):
        sys.path.insert(0, self.folder)
        try:
            for module in MODULES:
                with self.subTest(module=module):
                    stub = os.path.join(self.folder, module + "-stubs", "__init__.pyi")
                    self.assertEqual(stub_class_names(stub), descriptor_names(__import__(module).DESCRIPTOR))
        finally:
            sys.path.remove(self.folder)

    @unittest.skipIf(subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode,
                     "pip is not installed (scripts/install-deps.sh installs it)")
    def test_pip_shows_every_file_and_uninstalls_them_all(self):
        shown = pip("show", "--files", "qarnmessages", folder=self.folder)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        listed = shown.stdout.split("Files:\n", 1)[1].split()
        self.assertEqual(set(listed), files_below(self.folder))
        self.assertIn("Version: " + VERSION, shown.stdout)
        # Bytecode written by an import goes too.
        subprocess.run([sys.executable, "-c", "import concept_pb2, qarnmessages_chunked"],
                       env=dict(os.environ, PYTHONPATH=self.folder), check=True)
        # Debian's python3 is an externally managed environment (PEP 668).
        removed = pip("uninstall", "--yes", "--break-system-packages", "qarnmessages", folder=self.folder)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertEqual(files_below(self.folder), set())


def descriptor_names(descriptor):
    """Names of the file's messages and enums, nested ones as Outer.Inner."""
    names = set()

    def walk(message, prefix):
        names.add(prefix + message.name)
        for enum in message.enum_types:
            names.add(prefix + message.name + "." + enum.name)
        for nested in message.nested_types:
            walk(nested, prefix + message.name + ".")

    for message in descriptor.message_types_by_name.values():
        walk(message, "")
    names.update(descriptor.enum_types_by_name)
    return names


def stub_class_names(path):
    names = set()

    def walk(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                names.add(prefix + node.name)
                walk(node.body, prefix + node.name + ".")

    with open(path, encoding="utf-8") as f:
        walk(ast.parse(f.read(), filename=path).body, "")
    return names


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
