#!/usr/bin/env python3
"""Korvan black box: runs the built korvan through the real /bin/sh with a recording application
in place of the browser, and checks standard output byte for byte, the exit status, that nothing
reaches standard error, and the arguments the application received.

usage: korvan_suite.py --korvan PATH --default-url URL [--valgrind PATH | --qemu PATH]
                       [unittest arguments]

With --valgrind every korvan run is a memcheck run that must report no error and no definitely
or indirectly lost block. With --qemu korvan is a program of another architecture that runs under
that qemu user-mode emulator (given its argument zero with -0); the shell it starts is this
machine's /bin/sh, so everything after korvan runs as it does on a machine of that architecture.
"""
import argparse
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

KORVAN = ""
DEFAULT_URL = b""
DEFAULT_URL_QUOTED = b""
VALGRIND = ""
QEMU = ""

VERSION = b"version 1.0.0.3\n"
CANNOT_OPEN = VERSION + b"Can not open config file\n"
RECORD_WAIT_SECONDS = 20

# Writes its arguments NUL-separated and renames the record into place, so that the suite never
# reads half of one. It writes nothing to stdout or stderr.
RECORDER = b"""#!/bin/sh
printf '%s\\0' "$@" > "$KORVAN_SUITE_RECORD.part" && mv "$KORVAN_SUITE_RECORD.part" "$KORVAN_SUITE_RECORD"
"""


def usage(name):
    return VERSION + (
        b"invalid argument count - usage:\n %s [DEVICE-FILE] [CONFIG] [APPLICATION],\n"
        b" e.g.: %s /dev/sg1 ./custom.cfg firefox\n" % (name, name))


def config(address):
    return b"[WEBLINK]\nURL=" + address + b"\n"


class KorvanCase(unittest.TestCase):
    """Each test gets a folder of its own: the current directory of korvan, the recorder, and a
    bin folder first on PATH that holds a recording `firefox`."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-suite-")
        self.recorder = os.path.join(self.dir, "record")
        self.record = os.path.join(self.dir, "record.out")
        with open(self.recorder, "wb") as f:
            f.write(RECORDER)
        os.chmod(self.recorder, 0o755)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.symlink(self.recorder, os.path.join(bin_dir, "firefox"))
        self.env = dict(os.environ)
        self.env["PATH"] = bin_dir + ":/usr/bin:/bin"
        self.env["KORVAN_SUITE_RECORD"] = self.record

    def tearDown(self):
        subprocess.run(["rm", "-rf", "--", self.dir], check=True)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def clear_record(self):
        for leftover in (self.record, self.record + ".part"):
            if os.path.exists(leftover):
                os.unlink(leftover)

    def run_korvan(self, args, argv0=None):
        """Runs korvan with `args`; gives (stdout, status). Every launched application inherits
        korvan's stdout, so the output is complete only once they have all ended too."""
        self.clear_record()
        command = [argv0 or KORVAN] + list(args)
        executable = KORVAN
        logs = os.path.join(self.dir, "memcheck")
        if VALGRIND:
            os.makedirs(logs, exist_ok=True)
            command = [VALGRIND, "-q", "--error-exitcode=99", "--leak-check=full",
                       "--errors-for-leak-kinds=definite,indirect",
                       "--show-leak-kinds=definite,indirect",
                       "--log-file=" + os.path.join(logs, "%p.log"), KORVAN] + list(args)
            executable = VALGRIND
        elif QEMU:
            command = [QEMU, "-0", argv0 or KORVAN, KORVAN] + list(args)
            executable = QEMU
        result = subprocess.run(command, executable=executable, cwd=self.dir, env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120 if VALGRIND or QEMU else 20)
        if VALGRIND:
            for log in sorted(os.listdir(logs)):
                with open(os.path.join(logs, log), "rb") as f:
                    report = f.read()
                os.unlink(os.path.join(logs, log))
                self.assertEqual(report, b"", "memcheck report for %r" % (args,))
        self.assertEqual(result.stderr, b"", "korvan wrote to stderr for %r" % (args,))
        return result.stdout, result.returncode

    def wait_for_record(self):
        """The arguments the application received; it runs in the background, so wait for it."""
        deadline = time.monotonic() + RECORD_WAIT_SECONDS
        while not os.path.exists(self.record):
            if time.monotonic() > deadline:
                self.fail("the application did not record its arguments")
            time.sleep(0.01)
        with open(self.record, "rb") as f:
            fields = f.read().split(b"\0")
        self.assertEqual(fields[-1], b"")
        return fields[:-1]

    def assert_nothing_started(self):
        # Anything korvan had started would have held its stdout open until it ended.
        self.assertFalse(os.path.exists(self.record), "an application was started")

    def launched(self, command, configured=True):
        line = VERSION + b'launching "' + command + b'".\n'
        return line + b"success.\n" if configured else line

    def run_launch(self, content, application=None):
        """Runs korvan on a config with `content`; gives (stdout, status, recorded arguments)."""
        path = self.write("disc.cfg", content)
        out, status = self.run_korvan(["/dev/sr0", path, application or self.recorder])
        return out, status, self.wait_for_record()


class CommandLine(KorvanCase):
    def test_wrong_argument_counts_print_usage(self):
        self.write("Korvan.cfg", config(b"https://disc.example/"))
        name = KORVAN if VALGRIND else "disc-launcher"  # valgrind sets argv[0] itself
        for count in (1, 2, 4, 5):
            args = ["Korvan.cfg"] * count
            out, status = self.run_korvan(args, argv0=None if VALGRIND else name)
            self.assertEqual(out, usage(name.encode()), count)
            self.assertEqual(status, 255, count)
            self.assert_nothing_started()

    def test_no_arguments_use_the_local_config_and_firefox(self):
        self.write("Korvan.cfg", config(b"https://disc.example/start"))
        out, status = self.run_korvan([])
        self.assertEqual(out, self.launched(b'firefox "https://disc.example/start" &'))
        self.assertEqual(status, 0)
        self.assertEqual(self.wait_for_record(), [b"https://disc.example/start"])

    def test_no_arguments_without_local_config(self):
        out, status = self.run_korvan([])
        self.assertEqual(out, CANNOT_OPEN)
        self.assertEqual(status, 255)
        self.assert_nothing_started()

    def test_device_argument_does_not_matter(self):
        path = self.write("disc.cfg", config(b"https://disc.example/"))
        expected = self.launched(self.recorder.encode() + b' "https://disc.example/" &')
        for device in ("", "/dev/sg1", "-x; touch PWNED", "/nonexistent"):
            out, status = self.run_korvan([device, path, self.recorder])
            self.assertEqual((out, status), (expected, 0), device)
            self.assertEqual(self.wait_for_record(), [b"https://disc.example/"], device)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "PWNED")))

    def test_application_with_options(self):
        app = self.recorder + " --new-window -P 'disc profile'"
        out, status, received = self.run_launch(config(b"https://disc.example/"), app)
        self.assertEqual(out, self.launched(app.encode() + b' "https://disc.example/" &'))
        self.assertEqual(status, 0)
        self.assertEqual(received, [b"--new-window", b"-P", b"disc profile", b"https://disc.example/"])


class Config(KorvanCase):
    def test_addresses_from_configs(self):
        big = b"".join(b"; filler line %07d of a very large configuration\n" % i for i in range(320000))
        rows = [
            # name, file content, address expected from the file (None: the built-in one)
            ("entry", config(b"https://disc.example/start"), b"https://disc.example/start"),
            ("crlf line ends", b"[WEBLINK]\r\nURL=https://disc.example/\r\n", b"https://disc.example/\r"),
            ("600-byte address", config(b"https://d.example/" + b"a" * 582), b"https://d.example/" + b"a" * 493),
            ("zero byte in the value", config(b"https://disc.example/\0tail"), b"https://disc.example/"),
            ("empty address", config(b""), b""),
            ("very large config", big + config(b"https://disc.example/big"), b"https://disc.example/big"),
            ("no section", b"[OTHER]\nURL=https://disc.example/\n", None),
            ("no key", b"[WEBLINK]\nLINK=https://disc.example/\n", None),
            ("blank before equals", b"[WEBLINK]\nURL = https://disc.example/\n", None),
            ("empty file", b"", None),
            ("binary file", bytes(range(256)) * 64, None),
            ("zero byte before the header", b"\0" + config(b"https://disc.example/"), None),
        ]
        for name, content, address in rows:
            out, status, received = self.run_launch(content)
            launched = DEFAULT_URL if address is None else address
            quoted = DEFAULT_URL_QUOTED if address is None else address
            command = self.recorder.encode() + b' "' + quoted + b'" &'
            self.assertEqual(out, self.launched(command, address is not None), name)
            self.assertEqual(status, 0 if address is not None else 255, name)
            self.assertEqual(received, [launched], name)

    def test_unusable_configs_start_nothing(self):
        os.mkfifo(os.path.join(self.dir, "fifo.cfg"))
        os.mkdir(os.path.join(self.dir, "dir.cfg"))
        os.symlink("missing.cfg", os.path.join(self.dir, "dangling.cfg"))
        unreadable = self.write("unreadable.cfg", config(b"https://disc.example/"))
        os.chmod(unreadable, 0)
        rows = ["missing.cfg", "fifo.cfg", "dir.cfg", "dangling.cfg", "/dev/null"]
        if os.geteuid() != 0:  # root reads it anyway
            rows.append("unreadable.cfg")
        for name in rows:
            out, status = self.run_korvan(["/dev/sr0", name, self.recorder])
            self.assertEqual((out, status), (CANNOT_OPEN, 255), name)
            self.assert_nothing_started()


class Shell(KorvanCase):
    def markers(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith("PWNED"))

    def test_metacharacters_reach_the_application_unchanged(self):
        d = self.dir.encode()
        rows = [
            b"https://disc.example/?a=1&b=2;c|d<e>f(g)h{i}j#k~l%m^n,o+p=q:r@s]t",
            b"punctuation: !\"#$%&'()*+,-./:;<=>?@\\]^_`{|}~",
            b'"', b"\\", b"$", b"`", b"\\\"", b"https://disc.example/\\", b"\\\\\\",
            b"$HOME ${HOME} $0 $$ $1 $@ $* $? $- $! $((6*7)) ${HOME:-x} $'a' $\"b\"",
            b"$(touch " + d + b"/PWNED1)",
            b"`touch " + d + b"/PWNED2`",
            b"\"; touch " + d + b"/PWNED3; echo \"",
            b"\\\"; touch " + d + b"/PWNED4 #",
            b"'$(touch " + d + b"/PWNED5)'",
            b"\"$(touch " + d + b"/PWNED6)\"",
            b"x > " + d + b"/PWNED7 & touch " + d + b"/PWNED8 | touch " + d + b"/PWNED9",
            b"!! !$ !-1 ^a^b",
            b"* ? ~ ~root /*",
            b"%s%n%d%%",
            b"\ttab and\rcarriage return",
            b" leading and trailing blanks ",
            b"\xff\xfe high bytes \xc3\xa9",
        ]
        for address in rows:
            out, status, received = self.run_launch(config(address))
            self.assertEqual(received, [address], address)
            self.assertEqual(status, 0, address)
            self.assertEqual(self.markers(), [], address)
            # The printed command is the command that ran: run it again and compare.
            prefix, suffix = VERSION + b'launching "', b'".\nsuccess.\n'
            self.assertTrue(out.startswith(prefix) and out.endswith(suffix), out)
            self.clear_record()
            rerun = subprocess.run(["/bin/sh", "-c", out[len(prefix):-len(suffix)]], env=self.env,
                                   capture_output=True, timeout=20)
            self.assertEqual((rerun.returncode, rerun.stderr), (0, b""), address)
            self.assertEqual(self.wait_for_record(), [address], address)

    def test_escaped_command_text(self):
        rows = [
            (b'a"b\\c$d`e', b'a\\"b\\\\c\\$d\\`e'),
            (b"it's!", b"it's!"),
            (b"cr\r", b"cr\r"),
        ]
        for address, escaped in rows:
            out, status, received = self.run_launch(config(address))
            self.assertEqual(out, self.launched(self.recorder.encode() + b' "' + escaped + b'" &'), address)
            self.assertEqual(received, [address], address)


class LongCommand(KorvanCase):
    """Commands longer than 1023 bytes are run whole, never cut."""

    def test_escaping_that_doubles_a_full_address(self):
        for char in (b'"', b"\\", b"$", b"`"):
            address = char * 511
            out, status, received = self.run_launch(config(address))
            self.assertEqual(out, self.launched(self.recorder.encode() + b' "' + (b"\\" + char) * 511 + b'" &'))
            self.assertEqual((status, received), (0, [address]), char)

    def test_application_of_several_kilobytes(self):
        options = ["--option-%04d" % i for i in range(600)]
        app = " ".join([self.recorder] + options)
        address = b"https://disc.example/" + b"$" * 490
        out, status, received = self.run_launch(config(address), app)
        self.assertEqual(out, self.launched(app.encode() + b' "' + address.replace(b"$", b"\\$") + b'" &'))
        self.assertEqual(status, 0)
        self.assertEqual(received, [o.encode() for o in options] + [address])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvan", required=True)
    parser.add_argument("--default-url", required=True)
    runner = parser.add_mutually_exclusive_group()
    runner.add_argument("--valgrind", default="")
    runner.add_argument("--qemu", default="")
    args, rest = parser.parse_known_args()
    global KORVAN, DEFAULT_URL, DEFAULT_URL_QUOTED, VALGRIND, QEMU
    KORVAN = os.path.abspath(args.korvan)
    DEFAULT_URL = os.fsencode(args.default_url)
    # The built-in address is the build's choice, so its escaped form cannot be typed in a row.
    DEFAULT_URL_QUOTED = DEFAULT_URL
    for char in (b"\\", b'"', b"$", b"`"):
        DEFAULT_URL_QUOTED = DEFAULT_URL_QUOTED.replace(char, b"\\" + char)
    VALGRIND = args.valgrind
    QEMU = args.qemu
    if QEMU and not os.access(QEMU, os.X_OK):
        sys.exit("no emulator at " + QEMU)
    if not os.access(KORVAN, os.X_OK) or not stat.S_ISREG(os.stat(KORVAN).st_mode):
        sys.exit("no korvan program at " + KORVAN)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
