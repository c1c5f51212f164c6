#!/usr/bin/python
# -*- coding: utf-8 -*-
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Runs lorvane-iap on a gateway for the units listed for it."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: units
short_description: Download, verify, identify or back up the units behind a gateway
version_added: "1.0.0"
description:
  - Runs C(lorvane-iap --hosts) on the gateway for the units it lists, with C(--json), and returns each
    unit's result from the tool's summary.
  - Reports C(changed) only when the flash of some unit was written (pages erased, pieces or its record written).
  - In check mode a download runs C(verify) instead, writes nothing, and reports C(changed) when some unit
    does not hold the image yet.
options:
  command:
    description: What the tool does to each unit.
    type: str
    choices: [download, verify, identify]
    default: download
  image:
    description: The image file on the gateway; needed by download and verify.
    type: path
  hosts_file:
    description: The gateway's host list (one HOST[:PORT] a line). Either this or I(units).
    type: path
  units:
    description: The units as HOST[:PORT]; written to a temporary host list.
    type: list
    elements: str
  tool:
    description: The tool's program on the gateway.
    type: path
    default: lorvane-iap
  jobs:
    description: Units at a time (C(--jobs)).
    type: int
    default: 1
  rounds:
    description: Rounds each unit may make (C(--rounds)); the tool's default when not given.
    type: int
  tcp_port:
    description: The units' TCP port where a line gives none (C(--tcp-port)).
    type: int
  expect_sha256:
    description: The image's SHA-256; the tool refuses another image before it touches any unit.
    type: str
  report:
    description: Where the tool writes its per-unit CSV report on the gateway (C(--report)).
    type: path
author:
  - Lorvane
"""

EXAMPLES = r"""
- name: Upgrade the units behind this gateway
  lorvane.iap.units:
    image: /srv/firmware/rsu-2.4.bin
    hosts_file: /etc/lorvane/units.txt
    jobs: 8
"""

RETURN = r"""
units:
  description: One entry a unit, in the host list's order.
  returned: always
  type: list
  elements: dict
  contains:
    host: {description: The unit's host., type: str}
    port: {description: Its TCP port., type: int}
    result: {description: completed, failed, aborted or not started., type: str}
    written: {description: Whether its flash was written., type: bool}
    outcome: {description: The tool's last status text for it., type: str}
    sha256: {description: identify, the SHA-256 of the image the unit holds., type: str}
    summary: {description: The unit's own summary from the tool., type: dict}
completed:
  description: How many units completed.
  returned: always
  type: int
not_completed:
  description: How many did not.
  returned: always
  type: int
exit_code:
  description: The tool's exit code.
  returned: always
  type: int
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule


def _written(summary):
    """A unit whose rounds erased or wrote anything, or that was given its record, was written."""
    if (summary or {}).get("record_written"):
        return True
    for one in (summary or {}).get("rounds") or []:
        if one.get("pieces_written", 0) > 0 or one.get("pages_erased", 0) > 0:
            return True
    return False


def _unit_rows(fleet):
    rows = []
    for unit in fleet.get("units") or []:
        summary = unit.get("summary") or {}
        rows.append({
            "host": unit.get("host"),
            "port": unit.get("port"),
            "result": unit.get("result"),
            "written": _written(summary),
            "outcome": unit.get("outcome"),
            "sha256": summary.get("sha256", ""),
            "summary": summary,
        })
    return rows


def main():
    module = AnsibleModule(
        argument_spec=dict(
            command=dict(type="str", default="download", choices=["download", "verify", "identify"]),
            image=dict(type="path"),
            hosts_file=dict(type="path"),
            units=dict(type="list", elements="str"),
            tool=dict(type="path", default="lorvane-iap"),
            jobs=dict(type="int", default=1),
            rounds=dict(type="int"),
            tcp_port=dict(type="int"),
            expect_sha256=dict(type="str"),
            report=dict(type="path"),
        ),
        mutually_exclusive=[["hosts_file", "units"]],
        required_one_of=[["hosts_file", "units"]],
        required_if=[["command", "download", ["image"]], ["command", "verify", ["image"]]],
        supports_check_mode=True,
    )
    p = module.params
    command = p["command"]
    # A check never writes: the units are compared with the image instead.
    if module.check_mode and command == "download":
        command = "verify"
    hosts_file = p["hosts_file"]
    temporary = None
    if p["units"] is not None:
        handle, temporary = tempfile.mkstemp(prefix="lorvane-units-", suffix=".txt")
        with os.fdopen(handle, "w") as listing:
            listing.write("\n".join(p["units"]) + "\n")
        hosts_file = temporary
    args = [p["tool"], "--hosts", hosts_file, "--jobs", str(p["jobs"]), "--json", "-q"]
    if p["rounds"] is not None:
        args += ["--rounds", str(p["rounds"])]
    if p["tcp_port"] is not None:
        args += ["--tcp-port", str(p["tcp_port"])]
    if p["expect_sha256"]:
        args += ["--expect-sha256", p["expect_sha256"]]
    if p["report"]:
        args += ["--report", p["report"]]
    args.append(command)
    if command in ("download", "verify"):
        args.append(p["image"])
    try:
        code, out, err = module.run_command(args)
    finally:
        if temporary is not None:
            os.unlink(temporary)
    lines = [line for line in out.splitlines() if line.strip()]
    try:
        fleet = json.loads(lines[-1]) if lines else None
    except ValueError:
        fleet = None
    if not isinstance(fleet, dict):
        module.fail_json(msg="lorvane-iap gave no summary (exit code %d): %s" % (code, err.strip()[-2000:]),
                         rc=code, stderr=err, cmd=args)
    units = _unit_rows(fleet)
    result = dict(
        units=units,
        completed=fleet.get("completed", 0),
        not_completed=fleet.get("not_completed", 0),
        exit_code=code,
        command=command,
        cmd=args,
    )
    if module.check_mode and p["command"] == "download":
        # A unit that read back different from the image would be written;
        # one that could not be read at all is a failure, as it would be.
        differ = [u for u in units if u["summary"].get("equal") is False and u["summary"].get("image_equal") is not None]
        unread = [u for u in units if u["result"] != "completed" and u not in differ]
        result["changed"] = bool(differ)
        result["would_write"] = [u["host"] + ":" + str(u["port"]) for u in differ]
        if unread:
            module.fail_json(msg="%d units could not be verified: %s" % (len(unread), "; ".join(
                u["host"] + ":" + str(u["port"]) + " " + str(u["outcome"]) for u in unread)), **result)
        module.exit_json(**result)
    result["changed"] = any(u["written"] for u in units)
    if code != 0:
        failed = [u["host"] + ":" + str(u["port"]) + " " + str(u["outcome"]) for u in units
                  if u["result"] != "completed"]
        module.fail_json(msg="%d of %d units did not complete: %s" % (len(failed), len(units), "; ".join(failed)),
                         **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
