# Imports the example modules, written in C++ and in C, and checks that the
# message each raises arrives on sys.stderr, where a Python program expects
# it, and nowhere else.
import io
import sys

import hestrel_demo
import hestrel_demo_c

for module in (hestrel_demo, hestrel_demo_c):
    captured = io.StringIO()
    sys.stderr = captured
    status = module.warn("hello from an extension module")
    sys.stderr = sys.__stderr__
    if status != 1 or captured.getvalue() != "WARNING hello from an extension module\n":
        sys.exit("%s: unexpected: status %r, sys.stderr %r" % (module.__name__, status, captured.getvalue()))
print("message arrived on sys.stderr")
