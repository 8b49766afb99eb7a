#!/usr/bin/env python3
"""The engine module exports its two entry points, under the program's version, and nothing else:
every unit is linked into it whole, and none of it may leak into the program's namespace."""
import subprocess
import sys

module, version = sys.argv[1], sys.argv[2]
listed = subprocess.run(["nm", "-D", "--defined-only", module], capture_output=True, text=True, check=True)
# Type A is the version definition itself, not code or data.
exported = sorted(line.split()[-1] for line in listed.stdout.splitlines() if line.split()[-2] != "A")
expected = sorted(f"{name}@@POKOTAMU_LITE_ENGINE_{version}"
                  for name in ("pktmEngineSendString", "pktmEngineSetModeChangeHook"))
if exported != expected:
    print(f"{module} exports {exported}, expected {expected}")
    sys.exit(1)
