#!/usr/bin/env python3
"""The example rollout playbook against three gateways, each a local
connection with its own host list of simulated units on 127.0.0.1, judged
by what the units' flash holds when they stop.

Exit 0 passed, 1 failed, 77 skipped (ansible-playbook is not installed)."""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
IMAGE_OFFSET = 0x4000   # 0x08004000 in the flash file, which starts at 0x08000000
RECORD_OFFSET = 0x3000
REGIONS = ["north", "south", "east"]  # north is the canary
UNITS_PER_REGION = 2
LIMIT_S = 300


def plausible_image(size):
    """A vector table the tool accepts, then bytes that differ from their neighbours."""
    head = struct.pack("<II", 0x20005000, 0x08004009)
    body = bytes((i * 7 + 3) & 0xFF for i in range(size - len(head)))
    return head + body


class Unit:
    def __init__(self, sim, folder, name, faults):
        self.flash = os.path.join(folder, name + ".flash")
        self.process = subprocess.Popen([sim, "--tcp", "127.0.0.1:0", "--flash-out", self.flash] + faults,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on "):
            raise RuntimeError("the simulated unit did not listen: %r" % line)
        self.address = line.split()[-1]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        with open(self.flash, "rb") as f:
            return f.read()


def run_playbook(args, folder, inventory, image, check):
    env = dict(os.environ)
    env.update({
        "ANSIBLE_COLLECTIONS_PATH": args.collection,
        "ANSIBLE_LOCAL_TEMP": os.path.join(folder, "ansible-tmp"),
        "ANSIBLE_REMOTE_TEMP": os.path.join(folder, "ansible-remote"),
        "ANSIBLE_HOME": os.path.join(folder, "ansible-home"),
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_RETRY_FILES_ENABLED": "0",
        "ANSIBLE_GALAXY_SERVER_LIST": "",
    })
    playbook = os.path.join(args.collection, "ansible_collections/lorvane/iap/playbooks/rollout.yml")
    command = ["ansible-playbook", "-i", inventory, playbook, "-e", "lorvane_tool=" + args.tool,
               "-e", "lorvane_image=" + image, "-e", "lorvane_jobs=2"]
    if check:
        command.append("--check")
    # A session of its own and no standard input: whatever ansible-playbook
    # does to its terminal, its streams or its process group stays its own,
    # away from the test runner that started this script.
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=LIMIT_S,
                          stdin=subprocess.DEVNULL, start_new_session=True)
    return done.returncode, done.stdout + done.stderr


def scenario(args, folder, image, faulty_region, checks):
    """Serves the regions' units and runs the playbook once for each entry
    of checks (True: in check mode); the exit codes and outputs of the runs
    and the units' flashes by region."""
    os.makedirs(folder)
    units = {}
    try:
        for region in REGIONS:
            units[region] = []
            for i in range(UNITS_PER_REGION):
                faults = ["--fail-write", "0x08004040"] if region == faulty_region and i == 0 else []
                units[region].append(Unit(args.sim, folder, "%s-%d" % (region, i), faults))
        inventory = os.path.join(folder, "inventory.ini")
        with open(inventory, "w") as f:
            f.write("[canary]\ngw-north\n\n[gateways]\n")
            for region in REGIONS:
                listing = os.path.join(folder, region + ".txt")
                with open(listing, "w") as hosts:
                    hosts.write("".join(u.address + "\n" for u in units[region]))
                f.write("gw-%s ansible_connection=local ansible_python_interpreter=%s lorvane_units_file=%s\n"
                        % (region, sys.executable, listing))
        runs = [run_playbook(args, folder, inventory, image, check) for check in checks]
    finally:
        flashes = {region: [u.stop() for u in got] for region, got in units.items()}
    return runs, flashes


def recap_changed(out, gateway):
    """The changed count of the gateway's line in the play recap."""
    for line in reversed(out.splitlines()):
        if line.startswith(gateway + " ") and "changed=" in line:
            return int(line.split("changed=")[1].split()[0])
    return None


def holds(flash, image):
    record = struct.pack("<II", 0x08004000, len(image))
    return flash[IMAGE_OFFSET:IMAGE_OFFSET + len(image)] == image and \
        flash[RECORD_OFFSET:RECORD_OFFSET + 8] == record


def untouched(flash):
    """The record and everything from the image's start erased, as a new unit's."""
    return flash[RECORD_OFFSET:RECORD_OFFSET + 8] == b"\xff" * 8 and \
        flash[IMAGE_OFFSET:] == b"\xff" * (len(flash) - IMAGE_OFFSET)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--collection", required=True)
    args = parser.parse_args()
    args.tool, args.sim, args.collection = (os.path.abspath(p) for p in (args.tool, args.sim, args.collection))
    if shutil.which("ansible-playbook") is None:
        print("SKIPPED: ansible-playbook is not installed (Debian: apt-get install ansible-core, "
              "as scripts/setup does)")
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="lorvane-ansible-")
    failures = []

    def expect(condition, what, out):
        if not condition:
            failures.append(what + "\n" + out[-4000:])

    try:
        # The module's documentation, as ansible-doc reads it (offline).
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=args.collection, ANSIBLE_HOME=os.path.join(folder, "doc"))
        doc = subprocess.run(["ansible-doc", "--json", "-t", "module", "lorvane.iap.units"], env=env,
                             capture_output=True, text=True, timeout=LIMIT_S, stdin=subprocess.DEVNULL,
                             start_new_session=True)
        expect(doc.returncode == 0 and "supports_check_mode" not in doc.stderr, "ansible-doc cannot read the module",
               doc.stdout + doc.stderr)
        image_bytes = plausible_image(3000)
        image = os.path.join(folder, "fw.bin")
        with open(image, "wb") as f:
            f.write(image_bytes)

        # A check: verify only. Nothing is written, and every gateway says
        # its units would change.
        [(code, out)], flashes = scenario(args, os.path.join(folder, "check"), image, None, [True])
        expect(code == 0, "the check run failed (exit code %d)" % code, out)
        for region in REGIONS:
            expect(all(untouched(f) for f in flashes[region]), "the check wrote to a unit in " + region, out)
            expect(recap_changed(out, "gw-" + region) == 1, "the check does not say gw-%s would change" % region, out)

        # The rollout: every unit of every region holds the image, each
        # gateway says it changed them, a check afterwards finds nothing
        # left to change, and the same rollout again writes nothing.
        [(code, out), (again, after), (rerun, rerun_out)], flashes = scenario(
            args, os.path.join(folder, "rollout"), image, None, [False, True, False])
        expect(code == 0, "the rollout failed (exit code %d)" % code, out)
        expect(again == 0, "the check after the rollout failed (exit code %d)" % again, after)
        expect(rerun == 0, "the rollout run again failed (exit code %d)" % rerun, rerun_out)
        for region in REGIONS:
            expect(recap_changed(out, "gw-" + region) == 1, "gw-%s does not say it changed its units" % region, out)
            expect(recap_changed(after, "gw-" + region) == 0, "a check after the rollout would change gw-" + region,
                   after)
            expect(recap_changed(rerun_out, "gw-" + region) == 0,
                   "the rollout run again says it changed the units of gw-" + region, rerun_out)
            for n, flash in enumerate(flashes[region]):
                expect(holds(flash, image_bytes), "unit %d of %s does not hold the image" % (n, region), out)

        # The canary region has a unit that refuses a piece: the rollout stops
        # after it, and no other region is touched.
        [(code, out)], flashes = scenario(args, os.path.join(folder, "canary"), image, "north", [False])
        expect(code != 0, "the rollout went on past a failed canary", out)
        expect(holds(flashes["north"][1], image_bytes), "the canary region's sound unit was not upgraded", out)
        for region in REGIONS[1:]:
            expect(all(untouched(f) for f in flashes[region]), "a unit in %s was touched after the canary failed"
                   % region, out)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("passed: check, rollout and a failed canary over 3 gateways of %d units" % UNITS_PER_REGION)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
