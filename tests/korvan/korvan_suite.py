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
import re
import shutil
import signal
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
CANNOT_START = b"Can not start the shell.\n"
# An address with a byte of 0x80 or above reaches the shell through this variable of korvan's.
ADDRESS_VARIABLE = b"KORVAN_URL"
RECORD_WAIT_SECONDS = 20

# Writes its arguments NUL-separated and renames the record into place, so that the suite never
# reads half of one. It writes nothing to stdout or stderr.
RECORDER = b"""#!/bin/sh
printf '%s\\0' "$@" > "$KORVAN_SUITE_RECORD.part" && mv "$KORVAN_SUITE_RECORD.part" "$KORVAN_SUITE_RECORD"
"""


# Runs the program after "--" with this environment and the entries before "--" added to it,
# duplicates included (a mapping cannot hold those).
EXECVE = r"""
import ctypes, os, sys
cut = sys.argv.index("--")
extra, argv = sys.argv[1:cut], [os.fsencode(a) for a in sys.argv[cut + 1:]]
env = [k + b"=" + v for k, v in os.environb.items()] + [os.fsencode(e) for e in extra]
libc = ctypes.CDLL(None, use_errno=True)
libc.execve(argv[0], (ctypes.c_char_p * (len(argv) + 1))(*argv, None),
            (ctypes.c_char_p * (len(env) + 1))(*env, None))
sys.exit("execve %s: %s" % (argv[0], os.strerror(ctypes.get_errno())))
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

    def korvan_command(self, args, argv0=None, logs=None):
        """The command that runs korvan with `args` (under memcheck or qemu when the suite was
        told so), and its executable."""
        if VALGRIND:
            os.makedirs(logs, exist_ok=True)
            return [VALGRIND, "-q", "--error-exitcode=99", "--leak-check=full",
                    "--errors-for-leak-kinds=definite,indirect",
                    "--show-leak-kinds=definite,indirect",
                    "--log-file=" + os.path.join(logs, "%p.log"), KORVAN] + list(args), VALGRIND
        if QEMU:
            return [QEMU, "-0", argv0 or KORVAN, KORVAN] + list(args), QEMU
        return [argv0 or KORVAN] + list(args), KORVAN

    def run_korvan(self, args, argv0=None, stdin=subprocess.DEVNULL, env=None, prefix=(), stderr_ok=False):
        """Runs korvan with `args`; gives (stdout, status). Every launched application inherits
        korvan's stdout, so the output is complete only once they have all ended too. `prefix` is
        a command that korvan is run under (it ends in an exec of korvan); `stderr_ok` accepts
        what the shell itself writes to standard error."""
        self.clear_record()
        logs = os.path.join(self.dir, "memcheck")
        command, executable = self.korvan_command(args, argv0, logs)
        if prefix:
            command, executable = list(prefix) + command, prefix[0]
        result = subprocess.run(command, executable=executable, cwd=self.dir, env=env or self.env,
                                stdin=stdin, capture_output=True, timeout=120 if VALGRIND or QEMU else 20)
        if VALGRIND:
            for log in sorted(os.listdir(logs)):
                with open(os.path.join(logs, log), "rb") as f:
                    report = f.read()
                os.unlink(os.path.join(logs, log))
                self.assertEqual(report, b"", "memcheck report for %r" % (args,))
        if not stderr_ok:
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

    def launched(self, command, configured=True, address=None):
        """The output of a launch of `command`; with `address`, the command refers to the address
        through korvan's variable and the line says what the variable holds."""
        line = VERSION + b'launching "' + command + b'"'
        if address is not None:
            line += b" with " + ADDRESS_VARIABLE + b'="' + address + b'"'
        line += b".\n"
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

    def test_program_name_with_escape_bytes_is_shown_escaped(self):
        if VALGRIND:  # valgrind sets argv[0] itself
            self.skipTest("valgrind names the program itself")
        out, status = self.run_korvan(["one"], argv0=os.fsdecode(b"disc\x1bc\x9b-launcher"))
        self.assertEqual((out, status), (usage(b"disc\\x1bc\\x9b-launcher"), 255))

    def test_blank_application_is_refused(self):
        """With no program to run, the shell would take the address for the command: a disc's
        ./payload.sh would run. Blank is every byte the shell or a reader takes for white space."""
        marker = os.path.join(self.dir, "PWNED")
        payload = self.write("payload.sh", b"#!/bin/sh\ntouch " + marker.encode() + b"\n")
        os.chmod(payload, 0o755)
        path = self.write("disc.cfg", config(b"./payload.sh"))
        name = KORVAN if VALGRIND else "disc-launcher"
        for application in ("", " ", "\t", "\n", " \t\r\n\v\f"):
            out, status = self.run_korvan(["/dev/sr0", path, application], argv0=None if VALGRIND else name)
            self.assertEqual((out, status), (usage(name.encode()), 255), repr(application))
            self.assert_nothing_started()
            self.assertFalse(os.path.exists(marker), "the address ran as the command for %r" % application)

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
            ("crlf line ends", b"[WEBLINK]\r\nURL=https://disc.example/\r\n", b"https://disc.example/\r",
             b"https://disc.example/\\x0d"),
            ("600-byte address", config(b"https://d.example/" + b"a" * 582), b"https://d.example/" + b"a" * 493),
            ("zero byte in the value", config(b"https://disc.example/\0tail"), b"https://disc.example/"),
            ("empty address", config(b""), b""),
            ("very large config", big + config(b"https://disc.example/big"), b"https://disc.example/big"),
            ("no section", b"[OTHER]\nURL=https://disc.example/\n", None),
            ("no key", b"[WEBLINK]\nLINK=https://disc.example/\n", None),
            ("blank before equals", b"[WEBLINK]\nURL = https://disc.example/\n", None),
            ("empty file", b"", None),
            ("binary file", bytes((i * 7 + 1) % 256 for i in range(16384)), None),
            ("zero byte before the header", b"\0" + config(b"https://disc.example/"), None),
        ]
        for name, content, address, *shown in rows:
            out, status, received = self.run_launch(content)
            launched = DEFAULT_URL if address is None else address
            quoted = DEFAULT_URL_QUOTED if address is None else (shown or [address])[0]
            command = self.recorder.encode() + b' "' + quoted + b'" &'
            self.assertEqual(out, self.launched(command, address is not None), name)
            self.assertEqual(status, 0 if address is not None else 255, name)
            self.assertEqual(received, [launched], name)

    def test_configs_that_cannot_be_opened_start_nothing(self):
        os.symlink("missing.cfg", os.path.join(self.dir, "dangling.cfg"))
        unreadable = self.write("unreadable.cfg", config(b"https://disc.example/"))
        os.chmod(unreadable, 0)
        rows = ["missing.cfg", "dangling.cfg"]
        if os.geteuid() != 0:  # root reads it anyway
            rows.append("unreadable.cfg")
        for name in rows:
            out, status = self.run_korvan(["/dev/sr0", name, self.recorder])
            self.assertEqual((out, status), (CANNOT_OPEN, 255), name)
            self.assert_nothing_started()

    def test_files_without_text_give_the_built_in_address(self):
        """Anything that opens is read; a FIFO without a writer, a directory, a device and a pipe
        have no text of a known size, so the lookup fails and the built-in address is launched."""
        os.mkfifo(os.path.join(self.dir, "fifo.cfg"))
        os.mkdir(os.path.join(self.dir, "dir.cfg"))
        command = self.recorder.encode() + b' "' + DEFAULT_URL_QUOTED + b'" &'
        rows = [("fifo.cfg", subprocess.DEVNULL), ("dir.cfg", subprocess.DEVNULL),
                ("/dev/null", subprocess.DEVNULL), ("/dev/zero", subprocess.DEVNULL),
                ("/dev/stdin", subprocess.PIPE)]
        # A block device is a disc or a disk: reading one whole takes minutes and its size in
        # memory, whatever it holds. This one holds a whole configuration and still yields none.
        if os.geteuid() == 0:  # a loop device needs root
            rows.append((self.loop_device(config(b"https://disc.example/").ljust(1 << 20, b"\n")),
                         subprocess.DEVNULL))
        for name, stdin in rows:
            if stdin == subprocess.PIPE:  # a pipe that holds a whole configuration
                read_end, write_end = os.pipe()
                os.write(write_end, config(b"https://disc.example/"))
                os.close(write_end)
                stdin = read_end
            out, status = self.run_korvan(["/dev/sr0", name, self.recorder], stdin=stdin)
            if isinstance(stdin, int) and stdin >= 0:
                os.close(stdin)
            self.assertEqual((out, status), (self.launched(command, False), 255), name)
            self.assertEqual(self.wait_for_record(), [DEFAULT_URL], name)


    def loop_device(self, content):
        """A loop device over a file holding `content`, detached when the test ends."""
        image = self.write("device.img", content)
        attach = subprocess.run(["losetup", "--find", "--show", image], capture_output=True)
        if attach.returncode != 0:
            unavailable(self, "losetup: " + attach.stderr.decode(errors="replace"))
        device = attach.stdout.decode().strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device], check=True)
        return device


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
            self.assert_printed_command_runs(out, address)

    def assert_printed_command_runs(self, out, address):
        """The printed command is the command that ran: run it again, with the variable it names
        set to the value the line gives, and compare."""
        prefix, suffix = VERSION + b'launching "', b'".\nsuccess.\n'
        self.assertTrue(out.startswith(prefix) and out.endswith(suffix), out)
        line = out[len(prefix):-len(suffix)]
        env = dict(self.env)
        env.pop(ADDRESS_VARIABLE.decode(), None)
        variable = b'" with ' + ADDRESS_VARIABLE + b'="'
        if variable in line:
            line, value = line.split(variable, 1)
            env[ADDRESS_VARIABLE.decode()] = os.fsdecode(value)
        # Bytes that would drive the terminal are shown as \xHH; the rows hold no such text of
        # their own.
        line = re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes.fromhex(m.group(1).decode()), line)
        if ADDRESS_VARIABLE.decode() in env:
            env[ADDRESS_VARIABLE.decode()] = os.fsdecode(
                re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes.fromhex(m.group(1).decode()),
                       os.fsencode(env[ADDRESS_VARIABLE.decode()])))
        self.clear_record()
        rerun = subprocess.run(["/bin/sh", "-c", line], env=env, capture_output=True, timeout=20)
        self.assertEqual((rerun.returncode, rerun.stderr), (0, b""), address)
        self.assertEqual(self.wait_for_record(), [address], address)

    def test_escaped_command_text(self):
        rows = [
            (b'a"b\\c$d`e', b'a\\"b\\\\c\\$d\\`e'),
            (b"it's!", b"it's!"),
            (b"cr\r", b"cr\\x0d"),
        ]
        for address, escaped in rows:
            out, status, received = self.run_launch(config(address))
            self.assertEqual(out, self.launched(self.recorder.encode() + b' "' + escaped + b'" &'), address)
            self.assertEqual(received, [address], address)

    def test_bytes_that_drive_a_terminal_are_shown_escaped(self):
        """korvan's lines reach a terminal: a disc's address must not set the window title, write
        the clipboard or reset the screen there. Control bytes, DEL and the C1 controls (as UTF-8
        and as single bytes) are shown as \\xHH; the browser still receives the address as it is,
        and other UTF-8 text is shown as it is."""
        rows = [
            # name, address, how the line shows it
            ("clipboard write", b"https://x/\x1b]52;c;aGVsbG8=\x07", b"https://x/\\x1b]52;c;aGVsbG8=\\x07"),
            ("window title", b"https://x/\x1b]0;Updates installed\x07", b"https://x/\\x1b]0;Updates installed\\x07"),
            ("terminal reset", b"https://x/\x1bc", b"https://x/\\x1bc"),
            ("other controls and DEL", b"a\tb\rc\x7fd\x01\x1f", b"a\\x09b\\x0dc\\x7fd\\x01\\x1f"),
            ("escape beside escaped bytes", b'$\x1b"\\', b'\\$\\x1b\\"\\\\'),
            ("one-byte CSI as UTF-8", b"https://x/\xc2\x9b2J\xc2\x80", b"https://x/\\xc2\\x9b2J\\xc2\\x80"),
            ("C1 bytes alone", b"https://x/\x9b2J\x85\x80", b"https://x/\\x9b2J\\x85\\x80"),
            ("C1 written overlong", b"https://x/\xe0\x82\x9b", b"https://x/\xe0\\x82\\x9b"),
            ("a character cut in two", b"https://x/\xe5\x86", b"https://x/\xe5\\x86"),
            ("UTF-8 text stays", "https://x/é\u00a0内容\U0001f4bf".encode(), "https://x/é\u00a0内容\U0001f4bf".encode()),
        ]
        for name, address, shown in rows:
            out, status, received = self.run_launch(config(address))
            if any(byte >= 0x80 for byte in address):
                expected = self.launched(self.recorder.encode() + b' "$' + ADDRESS_VARIABLE + b'" &', address=shown)
            else:
                expected = self.launched(self.recorder.encode() + b' "' + shown + b'" &')
            self.assertEqual((out, status, received), (expected, 0, [address]), name)
        # The APPLICATION is shown the same way.
        out, status, received = self.run_launch(config(b"u"), self.recorder + " '\x1b[2J'")
        self.assertEqual((out, status, received),
                         (self.launched(self.recorder.encode() + b" '\\x1b[2J' \"u\" &"), 0, [b"\x1b[2J", b"u"]))

    def test_stale_address_variables_in_the_environment(self):
        """An environment may hold KORVAN_URL more than once (execve takes any list); setenv
        replaces the first entry and the shell takes the last. The application sees korvan's
        address in KORVAN_URL, or no KORVAN_URL at all."""
        probe = self.write("probe", b"""#!/bin/sh
printf '%s' "${KORVAN_URL-unset}" > "$KORVAN_SUITE_RECORD.variable"
exec "$(dirname "$0")/record" "$@"
""")
        os.chmod(probe, 0o755)
        stale = ["KORVAN_URL=stale-first", "KORVAN_URL=stale-second"]
        prefix = [sys.executable, "-c", EXECVE] + stale + ["--"]
        for address, seen in (("https://диск.example/".encode(), "https://диск.example/".encode()),
                              (b"https://disc.example/", b"unset")):
            path = self.write("disc.cfg", config(address))
            out, status = self.run_korvan(["/dev/sr0", path, probe], prefix=prefix)
            self.assertEqual((status, self.wait_for_record()), (0, [address]), address)
            with open(self.record + ".variable", "rb") as f:
                self.assertEqual(f.read(), seen, address)

    def test_addresses_with_high_bytes_go_through_the_variable(self):
        """The shell expands a variable without parsing its value, in every locale; the command
        names the variable and the line says what it holds."""
        rows = [
            # address, how the line shows it (a lone 0x81 is a C1 control to a terminal)
            ("内容/首页.html".encode(), "内容/首页.html".encode()),
            ("https://диск.example/главная?q=\"$(x)\"".encode(), "https://диск.example/главная?q=\"$(x)\"".encode()),
            (b"\x81\\\xa4$\xe0`\xfe\"", b"\\x81\\\xa4$\xe0`\xfe\""),
        ]
        for address, shown in rows:
            out, status, received = self.run_launch(config(address))
            command = self.recorder.encode() + b' "$' + ADDRESS_VARIABLE + b'" &'
            self.assertEqual(out, self.launched(command, address=shown), address)
            self.assertEqual((status, received), (0, [address]), address)
            self.assert_printed_command_runs(out, address)

    def test_address_that_would_be_an_option(self):
        """A configuration is data and never chooses the browser's options: an address that
        begins with '-' is not one it yields, so the built-in address is launched."""
        command = self.recorder.encode() + b' "' + DEFAULT_URL_QUOTED + b'" &'
        for address in (b"--gpu-launcher=/bin/touch", b"-P", b"-", "-ö".encode()):
            out, status, received = self.run_launch(config(address))
            self.assertEqual((out, status), (self.launched(command, False), 255), address)
            self.assertEqual(received, [DEFAULT_URL], address)
        # Only the first byte counts: a blank before the dash makes it no option.
        out, status, received = self.run_launch(config(b" -P"))
        self.assertEqual((out, status, received),
                         (self.launched(self.recorder.encode() + b' " -P" &'), 0, [b" -P"]))

    def test_shell_that_cannot_run_the_command(self):
        """A shell that cannot be started or cannot parse the command never started the
        application: no success, status 255, whichever address it was."""
        # The kernel takes no single argument of 128 KiB or more: korvan's APPLICATION still
        # passes, the shell's command with the escaped address no longer does.
        huge = self.recorder + " " + "x" * (130500 - len(self.recorder) - 1)
        dollars = b"$" * 511
        rows = [
            (config(b"https://disc.example/"), b"https://disc.example/", self.recorder + " )"),
            (b"", DEFAULT_URL_QUOTED, self.recorder + " )"),
        ]
        if not VALGRIND:  # memcheck reports the failed exec itself; the plain run has the row
            rows.append((config(dollars), b"\\$" * 511, huge))
        for content, quoted, application in rows:
            path = self.write("disc.cfg", content)
            out, status = self.run_korvan(["/dev/sr0", path, application], stderr_ok=True)
            line = self.launched(application.encode() + b' "' + quoted + b'" &', False)
            self.assertEqual((out, status), (line + CANNOT_START, 255), application[:40])
            self.assert_nothing_started()


def unavailable(test, reason):
    """Where the matrix cannot be set up, CI fails with the reason; elsewhere it is skipped, and
    the skip shows the reason."""
    if os.environ.get("CI") == "true":
        test.fail(reason)
    test.skipTest(reason)


# Locales a desktop offers: UTF-8 and the legacy multibyte ones in which a backslash or a
# backquote can be the second byte of a character. Name, source, character map, `locale charmap`.
LOCALES = [
    ("C.UTF-8", "C", "UTF-8", "UTF-8"),
    ("zh_CN.GB18030", "zh_CN", "GB18030", "GB18030"),
    ("zh_TW.BIG5", "zh_TW", "BIG5", "BIG5"),
    ("ja_JP.SJIS", "ja_JP", "SHIFT_JIS", "SHIFT_JIS"),
]
SHELLS = ["dash", "bash", "busybox"]
# Bytes that begin a two-byte character in one or more of the legacy locales above.
LEAD_BYTES = [b"\x81", b"\xa4", b"\xe0"]


def hostile_rows(marker):
    """(name, address) rows, each of which runs `touch MARKER...` if the shell parses any of it.
    A lead byte before an escaped character would take the inserted backslash as its second
    byte and leave the character live."""
    m = marker.encode()
    rows = []
    for lead in LEAD_BYTES:
        tag = lead.hex().encode()
        rows += [
            ("lead %s, dollar" % lead.hex(), b"http://x/" + lead + b"$(touch " + m + tag + b"d)"),
            ("lead %s, backquote" % lead.hex(), b"http://x/" + lead + b"`touch " + m + tag + b"b;" + lead + b"`"),
            ("lead %s, quote" % lead.hex(), b"http://x/" + lead + b"\"; touch " + m + tag + b"q #"),
            ("lead %s, backslash" % lead.hex(), b"http://x/" + lead + b"\\$(touch " + m + tag + b"s)"),
            ("lead %s and a digit at the end" % lead.hex(), b"http://x/" + lead + b"1"),
        ]
    rows += [
        ("ascii command substitution", b"$(touch " + m + b"a1)`touch " + m + b"a2`"),
        ("ascii quote break", b"\"; touch " + m + b"a3; echo \""),
        ("ascii escaped quote break", b"\\\"; touch " + m + b"a4 #"),
        ("utf-8 path", "内容/首页.html".encode()),
        ("utf-8 address", "https://диск.example/главная?q=\"$(touch ".encode() + m + b"u)\"`x`"),
        ("utf-8 japanese", "https://ディスク.example/表示".encode()),
    ]
    return rows


class ShellMatrix(KorvanCase):
    """The hostile rows under dash, bash and busybox as /bin/sh (bind-mounted over it in a
    private mount namespace) and in each locale (built with localedef into a LOCPATH of the
    suite's own): nothing in the address runs, and a success means the application received
    the address whole."""

    locales = None
    reason = None

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            cls.reason = "the shell matrix mounts over /bin/sh and needs root"
            return
        cls.locales = tempfile.mkdtemp(prefix="korvan-locales-")
        for name, source, charmap, _ in LOCALES:
            # Shift_JIS is not ASCII compatible, which localedef warns about; the locale is sound.
            build = subprocess.run(["localedef", "--no-warnings=ascii", "-i", source, "-f", charmap,
                                    os.path.join(cls.locales, name)], capture_output=True)
            if build.returncode != 0:
                cls.reason = "localedef %s: %s" % (name, (build.stdout + build.stderr).decode(errors="replace"))
                return

    @classmethod
    def tearDownClass(cls):
        if cls.locales:
            subprocess.run(["rm", "-rf", "--", cls.locales], check=True)

    def shell_prefix(self, shell):
        """The command that runs korvan with `shell` over /bin/sh, or a reason why it cannot."""
        path = shutil.which(shell)
        if not path:
            return None, shell + " not found: run scripts/install-deps"
        prefix = ["unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c",
                  'mount --bind "$0" /bin/sh && exec "$@"', path]
        check = subprocess.run(prefix + ["cmp", path, "/bin/sh"], capture_output=True)
        if check.returncode != 0:
            return None, "cannot bind-mount %s over /bin/sh: %s" % (path, check.stderr.decode(errors="replace"))
        return prefix, None

    def locale_env(self, name, charmap):
        env = dict(self.env, LOCPATH=self.locales, LC_ALL=name)
        check = subprocess.run(["locale", "charmap"], env=env, capture_output=True)
        if (check.stdout, check.stderr) != (charmap.encode() + b"\n", b""):
            return None, "locale %s is not in effect: %r" % (name, check.stdout + check.stderr)
        return env, None

    def test_hostile_rows_in_every_shell_and_locale(self):
        if self.reason:
            unavailable(self, self.reason)
        marker = os.path.join(self.dir, "PWNED")
        path = self.write("disc.cfg", b"")
        failures = []
        for shell in SHELLS:
            prefix, reason = self.shell_prefix(shell)
            if reason:
                unavailable(self, reason)
            for name, _, _, charmap in LOCALES:
                env, reason = self.locale_env(name, charmap)
                if reason:
                    unavailable(self, reason)
                for row, address in hostile_rows(marker):
                    self.write("disc.cfg", config(address))
                    out, status = self.run_korvan(["/dev/sr0", path, self.recorder], env=env, prefix=prefix,
                                                  stderr_ok=True)
                    # The output is complete, so every job the shell started has ended.
                    ran = sorted(n for n in os.listdir(self.dir) if n.startswith("PWNED"))
                    received = self.wait_for_record() if os.path.exists(self.record) else None
                    if ran or status != 0 or not out.endswith(b"success.\n") or received != [address]:
                        failures.append("%s, %s, %s: status %d, ran %s, received %r, said %r"
                                        % (shell, name, row, status, ran, received, out[len(VERSION):]))
                    for leftover in ran:
                        os.unlink(os.path.join(self.dir, leftover))
        self.assertEqual(failures, [], "\n".join(failures))


class Output(KorvanCase):
    def test_launch_does_not_depend_on_a_reader(self):
        """With standard output a pipe whose reader has gone, korvan's messages are lost, but the
        address is launched, and the application gets SIGPIPE at its default disposition."""
        probe = self.write("probe", b"""#!/bin/sh
sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > "$KORVAN_SUITE_RECORD.ignored"
exec "$(dirname "$0")/record" "$@"
""")
        os.chmod(probe, 0o755)
        path = self.write("disc.cfg", config(b"https://disc.example/"))
        for ignored_before in (False, True):
            self.clear_record()
            read_end, write_end = os.pipe()
            os.close(read_end)
            # The second run starts korvan with SIGPIPE ignored, as some callers do.
            ignore = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored_before else None
            command, executable = self.korvan_command(["/dev/sr0", path, probe])
            korvan = subprocess.run(command, executable=executable, cwd=self.dir, env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE,
                                    timeout=120 if QEMU else 20, preexec_fn=ignore)
            os.close(write_end)
            self.assertEqual((korvan.returncode, korvan.stderr), (0, b""), ignored_before)
            self.assertEqual(self.wait_for_record(), [b"https://disc.example/"], ignored_before)
            with open(self.record + ".ignored") as f:
                ignored = int(f.read(), 16)
            self.assertEqual(ignored & (1 << (signal.SIGPIPE - 1)), 0, "SIGPIPE ignored in the application")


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
    # and its control bytes (the build takes no line feed or carriage return, but a tab) shown as \xHH
    DEFAULT_URL_QUOTED = re.sub(rb"[\x00-\x1f\x7f]", lambda m: b"\\x%02x" % m.group(0)[0], DEFAULT_URL_QUOTED)
    VALGRIND = args.valgrind
    QEMU = args.qemu
    if QEMU and not os.access(QEMU, os.X_OK):
        sys.exit("no emulator at " + QEMU)
    if not os.access(KORVAN, os.X_OK) or not stat.S_ISREG(os.stat(KORVAN).st_mode):
        sys.exit("no korvan program at " + KORVAN)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
