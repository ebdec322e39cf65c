"""The Debian package as an operator's machine gets it: unpacked into a root of its own, its
menu entry and files checked, and its program started from there on the demo portal."""

import configparser
import glob
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import EndToEnd, Program, portuguese, shared_fixtures, wait_for

PACKAGE_DIR = os.environ.get("VARQUELO_PACKAGE_DIR", "")
VERSION = os.environ.get("VARQUELO_VERSION", "")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ENGINE = os.environ.get("VARQUELO_ENGINE_DIR", "lib/varquelo") + "/varquelo-engine.so"

# What the install puts under the prefix, and nothing else.
INSTALLED = {
    "usr/bin/varquelo",
    "usr/" + ENGINE,
    "usr/share/applications/varquelo.desktop",
    "usr/share/icons/hicolor/scalable/apps/varquelo.svg",
    "usr/share/man/man1/varquelo.1.gz",
    "usr/share/man/pt_BR/man1/varquelo.1.gz",
    "usr/share/locale/pt_BR/LC_MESSAGES/varquelo.mo",
    "usr/share/doc/varquelo/copyright",
    "usr/share/doc/varquelo/changelog.gz",
} | {f"usr/share/icons/hicolor/{s}x{s}/apps/varquelo.png" for s in ICON_SIZES}

_unpacked = {}


def package():
    found = glob.glob(os.path.join(PACKAGE_DIR, "varquelo_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one package in {PACKAGE_DIR!r}, found {found}")
    return found[0]


def root():
    """The package unpacked once for the whole run."""
    if "root" not in _unpacked:
        path = tempfile.mkdtemp(prefix="varquelo-root-")
        subprocess.run(["dpkg-deb", "-x", package(), path], check=True)
        _unpacked["root"] = path
    return _unpacked["root"]


def tearDownModule():
    if "root" in _unpacked:
        shutil.rmtree(_unpacked.pop("root"), ignore_errors=True)


def field(name):
    return subprocess.run(["dpkg-deb", "-f", package(), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def linked(soname):
    """Where the unpacked program and its engine find a library they link to."""
    binaries = [os.path.join(root(), "usr/bin/varquelo"),
                os.path.join(root(), "usr", ENGINE)]
    for binary in binaries:
        for line in subprocess.run(["ldd", binary], check=True, capture_output=True,
                                   text=True).stdout.splitlines():
            name, _, where = line.strip().partition(" => ")
            if name == soname:
                return os.path.realpath(where.split(" (")[0])
    raise AssertionError(f"neither {binaries} links to {soname}")


def owner(path):
    """The installed package that holds a file, under /usr or, merged into it, under /."""
    candidates = [path]
    if path.startswith("/usr/"):
        candidates.append(path.removeprefix("/usr"))
    for candidate in candidates:
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise AssertionError(f"no installed package holds {path}")


def installed_fits(dependency):
    """One alternative of a Depends field, "name" or "name (op version)", on this machine."""
    name, _, constraint = dependency.partition(" ")
    version = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", name],
                             capture_output=True, text=True).stdout.split()
    if len(version) != 2 or version[0] != "installed":
        return False
    if not constraint:
        return True
    op, wanted = constraint.strip("()").split()
    return subprocess.run(["dpkg", "--compare-versions", version[1], op, wanted]).returncode == 0


class Package(unittest.TestCase):
    def test_control_fields_come_from_the_project_and_the_binary(self):
        self.assertEqual(field("Package"), "varquelo")
        self.assertEqual(field("Version"), VERSION)
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertTrue(field("Description"))
        depends = [d.split()[0] for d in field("Depends").split(", ")]
        # Computed from the libraries the program links to, by the names the packages that
        # hold them have on the machine that built it (Debian 13 renamed some: libgtk-3-0t64).
        for library in ("libgtk-3.so.0", "libwebkit2gtk-4.1.so.0", "libXss.so.1",
                        "libstdc++.so.6"):
            with self.subTest(library=library):
                self.assertIn(owner(linked(library)), depends)

    def test_the_dependencies_are_met_on_the_machine_that_built_it(self):
        # What apt would ask of this machine to install the package: each group of
        # alternatives has one installed in a version that fits.
        groups = field("Depends").split(", ")
        self.assertTrue(groups)
        for group in groups:
            with self.subTest(group=group):
                self.assertTrue(any(installed_fits(alternative.strip())
                                    for alternative in group.split("|")))

    def test_the_package_holds_every_installed_file_and_nothing_else(self):
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", package()], check=True,
                                 capture_output=True).stdout
        names = subprocess.run(["tar", "-t"], input=listing, check=True,
                               capture_output=True).stdout.decode().split()
        files = {n.removeprefix("./") for n in names if not n.endswith("/")}
        self.assertEqual(files, INSTALLED)
        for name in INSTALLED:
            path = os.path.join(root(), name)
            self.assertTrue(os.path.isfile(path), name)
            self.assertGreater(os.path.getsize(path), 0, name)
        self.assertTrue(os.access(os.path.join(root(), "usr/bin/varquelo"), os.X_OK))

    def test_no_maintainer_scripts_for_a_library_of_its_own(self):
        # The engine is the program's alone: nothing for ldconfig, so nothing to run at install.
        listing = subprocess.run(["dpkg-deb", "--ctrl-tarfile", package()], check=True,
                                 capture_output=True).stdout
        names = subprocess.run(["tar", "-t"], input=listing, check=True,
                               capture_output=True).stdout.decode().split()
        self.assertEqual({n.removeprefix("./") for n in names if n != "./"},
                         {"control", "md5sums"})

    def test_binaries_are_hardened(self):
        for binary in ("usr/bin/varquelo", "usr/" + ENGINE):
            with self.subTest(binary=binary):
                path = os.path.join(root(), binary)
                dynamic = subprocess.run(["readelf", "-dW", path], check=True,
                                         capture_output=True, text=True).stdout
                segments = subprocess.run(["readelf", "-lW", path], check=True,
                                          capture_output=True, text=True).stdout
                symbols = subprocess.run(["readelf", "--dyn-syms", "-W", path], check=True,
                                         capture_output=True, text=True).stdout
                self.assertRegex(dynamic, r"\(FLAGS\)\s+.*BIND_NOW")
                self.assertIn("GNU_RELRO", segments)
                # The checked copies of the C library's functions, where sizes are known.
                self.assertRegex(symbols, r"\b__\w+_chk\b")

    def test_menu_entry_is_valid_and_names_what_is_installed(self):
        desktop = os.path.join(root(), "usr/share/applications/varquelo.desktop")
        result = subprocess.run(["desktop-file-validate", desktop], capture_output=True,
                                text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        entry = entry["Desktop Entry"]
        self.assertEqual(entry["Name"], "Varquelo")
        self.assertTrue(entry["Comment"] and entry["Comment[pt_BR]"])
        self.assertNotEqual(entry["Comment"], entry["Comment[pt_BR]"])
        self.assertTrue(os.path.isfile(os.path.join(root(), "usr/bin", entry["Exec"])))
        self.assertEqual(entry["Icon"], "varquelo")

    def test_icons_are_drawn_at_the_size_their_folder_names(self):
        for size in ICON_SIZES:
            path = f"usr/share/icons/hicolor/{size}x{size}/apps/varquelo.png"
            with open(os.path.join(root(), path), "rb") as png:
                header = png.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", path)
            width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
            self.assertEqual((width, height), (size, size), path)

    def test_manual_pages_in_both_languages_tell_the_keys_the_list_and_the_exit_status(self):
        # Each page's headings, and the buttons it names as the program's catalogue has them.
        sections = {"man1": (("KEYS", "KEYS NOT SENT", "EXIT STATUS"),
                             ("Copy", "Clear", "Send again", "Copy and close")),
                    "pt_BR/man1": (("TECLAS", "CHAVES NÃO ENVIADAS", "STATUS DE SAÍDA"),
                                   ("Copiar", "Limpar", "Enviar de novo", "Copiar e fechar"))}
        for folder, (headings, buttons) in sections.items():
            with self.subTest(folder=folder):
                path = os.path.join(root(), "usr/share/man", folder, "varquelo.1.gz")
                with gzip.open(path, "rt", encoding="utf-8") as page:
                    text = page.read()
                self.assertTrue(text.startswith(".TH VARQUELO 1 "))
                self.assertIn(f'"Varquelo {VERSION}"', text)
                self.assertNotIn("@", text)  # every placeholder filled
                for heading in headings:
                    self.assertIn(f'.SH "{heading}"' if " " in heading else f".SH {heading}",
                                  text)
                for key in ("Ctrl+L", "F6", "F5", "Ctrl+R", "Ctrl+Q", "Ctrl+Shift+N", "Ctrl+W"):
                    self.assertIn(key, text)
                for button in buttons:
                    self.assertIn(f".B {button}\n", text)
                # man reads it without a word of complaint.
                shown = subprocess.run(["man", "--warnings", "-l", path], capture_output=True,
                                       text=True, env=dict(os.environ, MANWIDTH="80",
                                                           LC_ALL="C.UTF-8"))
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))


def window_icons(desktop, window):
    """The icons the window offers the desktop (_NET_WM_ICON): {size: rows of ARGB pixels}."""
    out = desktop.run("xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", " = $0+",
                      "_NET_WM_ICON")
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        pixels = values[2:2 + width * height]
        icons[(width, height)] = [pixels[y * width:(y + 1) * width] for y in range(height)]
        values = values[2 + width * height:]
    return icons


def colour(argb):
    return argb >> 24, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF


class InstalledProgram(EndToEnd):
    """The unpacked program on a Brazilian desktop: its icon and its catalogue come from the
    unpacked tree, found from where the program lies."""

    def setUp(self):
        self.binary = os.path.join(root(), "usr/bin/varquelo")
        self.environment = portuguese()
        super().setUp()

    def test_window_shows_the_icon_and_reports_in_portuguese(self):
        program = self.program
        # Before the first page there is no history: ">>" is refused.
        program.click_widget(program.button(">>"))
        wait_for(program.dialogs, what="the error report")
        self.assertEqual(program.dialogs(), [("varquelo", ["Não há página seguinte."])])
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the report to close")
        program.wait_caption("Portal de demonstração")

        icons = wait_for(lambda: window_icons(self.desktop, program.window), what="window icon")
        self.assertLessEqual({w for w, h in icons}, set(ICON_SIZES))
        self.assertTrue(all(w == h for w, h in icons))
        size = max(w for w, h in icons)
        pixels = icons[(size, size)]
        # Two spots of the drawing: the teal ground left of the receipt, the receipt's paper.
        ground = colour(pixels[size // 2][size * 12 // 128])
        paper = colour(pixels[size * 60 // 128][size * 32 // 128])
        self.assertEqual(ground[0], 255)
        self.assertLess(max(abs(a - b) for a, b in zip(ground[1:], (0x1D, 0x6B, 0x73))), 12)
        self.assertEqual(paper[0], 255)
        self.assertGreater(min(paper[1:]), 0xE8)


class InstalledProgramAndTheHome(unittest.TestCase):
    """What the installed program leaves and says, as its manual page has it: nothing under a
    Brazilian home that has ~/.cache (where GTK would keep its compose table), nothing on
    stderr, and its exit status."""

    @classmethod
    def setUpClass(cls):
        cls.desktop, cls.portal = shared_fixtures()

    def setUp(self):
        self.binary = os.path.join(root(), "usr/bin/varquelo")

    def test_a_run_writes_nothing_under_a_home_with_a_cache_and_ends_with_0(self):
        self.portal.reset()
        program = Program(self.desktop, binary=self.binary, home_folders=(".cache",),
                          environment=dict(portuguese(), LANG="pt_BR.UTF-8"))
        self.addCleanup(program.stop)
        program.start_donating()
        program.type("424242")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["424242"], what="the donation")
        program.key("ctrl+q")
        _, said = program.process.popen.communicate(timeout=15)
        self.assertEqual((program.process.popen.returncode, said.decode(errors="replace")),
                         (0, ""))
        self.assertEqual(program.written_files(), [os.path.join(program.home, ".cache")])

    def test_without_a_display_it_says_so_in_the_desktops_language_and_ends_with_1(self):
        home = tempfile.mkdtemp(prefix="varquelo-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        base = {"PATH": os.environ["PATH"], "HOME": home}
        cases = (({"LANGUAGE": "en"}, "varquelo: cannot open the display\n"),
                 (dict(portuguese(), DISPLAY=":987"),
                  "varquelo: não foi possível abrir a tela\n"))
        for environment, said in cases:
            with self.subTest(environment=environment):
                ended = subprocess.run([self.binary], env=dict(base, **environment),
                                       capture_output=True, text=True, timeout=30)
                self.assertEqual((ended.returncode, ended.stderr), (1, said))
        self.assertEqual(os.listdir(home), [])
