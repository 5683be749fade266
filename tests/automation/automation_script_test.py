#!/usr/bin/env python3
"""A user's script drives the environment through korvelctl's line mode, as a script would: first
against the test host (the real application and automation objects on the simulated controller), then
against the environment itself, headless. Each part runs in a registry and runtime folder of its own
and ends every process it started."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PROGID = "Pavlit.KorvelAutomation"


class Session:
    """A registry, a runtime folder and a home of their own, removed with whatever still runs there."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvel-script-")
        registry = os.path.join(self.root, "registry")
        runtime = os.path.join(self.root, "run")
        home = os.path.join(self.root, "home")
        for folder in (registry, runtime, home):
            os.mkdir(folder, 0o700)
        with open(os.path.join(registry, "machine.reg"), "w") as hive:
            hive.write('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vask\\Korvel\\1.0]\n'
                       '"Language"=dword:00000409\n')
        self.env = dict(os.environ, KORVEL_REGISTRY_DIR=registry, XDG_RUNTIME_DIR=runtime, HOME=home,
                        QT_QPA_PLATFORM="offscreen", LANG="en_US.UTF-8")
        self.env.pop("LC_ALL", None)
        self.env.pop("LC_MESSAGES", None)

    def run(self, argv, stdin="", timeout=120):
        return subprocess.run(argv, input=stdin, env=self.env, capture_output=True, text=True, timeout=timeout)

    def script(self, lines):
        """korvelctl reading the script from a pipe, one command a line."""
        return self.run([ARGS.korvelctl, PROGID], "".join(line + "\n" for line in lines))

    def processes(self, program):
        """Processes of the program that run on this session's registry."""
        found = []
        marker = ("KORVEL_REGISTRY_DIR=" + self.env["KORVEL_REGISTRY_DIR"]).encode()
        program = os.path.realpath(program).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if command and os.path.realpath(command[0]) == program and marker in environment:
                found.append(int(pid))
        return found

    def wait_gone(self, program, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not self.processes(program):
                return True
            time.sleep(0.1)
        return False

    def close(self, *programs):
        for program in programs:
            for pid in self.processes(program):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)


class ScriptAgainstTheHost(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close, ARGS.host)
        registered = self.session.run([ARGS.host, "register"])
        self.assertEqual(registered.returncode, 0, registered.stderr)

    def test_data_run_and_an_error_that_stops_the_script(self):
        done = self.session.script([
            'call ConnectPlc "sim"',
            "get Connected",
            'call Write "RW10" i4:1234',
            'call Read "RW10" &empty',
            "get LastTransmitedBytes",
            "get RW10",
            'call Write "X0" ui1:129',
            "put X0.3 1",
            'call Read "X0" &empty',
            "put PlcRun true",
            "get PlcRun",
            "put PlcRun false",
            "get PlcRun",
            'call Read "Z5" &empty',
            "get Connected",
        ])
        self.assertEqual(done.stdout.splitlines(), [
            "empty",                 # ConnectPlc
            "true",                  # Connected
            "empty",                 # Write
            "empty", "ui2:1234",     # Read, and the value by reference
            "2",                     # LastTransmitedBytes
            "ui2:1234",              # the variable by name
            "empty",                 # Write
            "empty", "ui1:137",      # Read after bit 3 was set alone
            "true",                  # PlcRun after the put of true
            "false",                 # and after the put of false
        ], done.stderr)
        self.assertEqual(done.returncode, 1)
        self.assertIn("line 14: 0x80020009 KorvelAutomation: "
                      "PLC notepad area must be a string begining with 'X|Y|S|R|B'.", done.stderr)
        # The script let its object go: the host it started ends by itself.
        self.assertTrue(self.session.wait_gone(ARGS.host, 10), "the host still runs")


class ScriptAgainstTheEnvironment(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close, ARGS.environment)
        registered = self.session.run([ARGS.environment, "/REGSERVER"])
        self.assertEqual(registered.returncode, 0, registered.stderr)

    def test_started_on_demand_refusing_a_missing_group_and_ended_by_quit(self):
        self.assertEqual(self.session.processes(ARGS.environment), [])
        missing = os.path.join(self.session.root, "no-such-group.kpg")
        done = self.session.script(["get Connected", f'put ProjectGroup "{missing}"', "get Connected"])
        self.assertEqual(done.stdout.splitlines(), ["false"], done.stderr)
        self.assertEqual(done.returncode, 1)
        self.assertIn("KorvelAutomation: Cannot open project group.", done.stderr)
        started = self.session.processes(ARGS.environment)
        self.assertEqual(len(started), 1, "the one environment the script started")
        with open(f"/proc/{started[0]}/cmdline", "rb") as f:
            self.assertIn(b"-Embedding", f.read().split(b"\0"))

        quit_ = self.session.script(["call Quit"])
        self.assertEqual(quit_.returncode, 0, quit_.stderr)
        self.assertEqual(quit_.stdout.splitlines(), ["empty"])
        self.assertTrue(self.session.wait_gone(ARGS.environment, 20), "the environment still runs")

    def test_the_connection_page_connects_the_simulated_controller(self):
        done = self.session.script(['call ConnectPlc "sim"', 'call Write "RW10" i4:1234',
                                    'call Read "RW10" &empty', "get Connected", "call Quit"])
        self.assertEqual(done.stdout.splitlines(), ["empty", "empty", "empty", "ui2:1234", "true", "empty"],
                         done.stderr)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(self.session.wait_gone(ARGS.environment, 20), "the environment still runs")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvelctl", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--environment", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
