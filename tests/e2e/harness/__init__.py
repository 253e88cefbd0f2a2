"""The end-to-end harness: scenario files become launcher runs under wine.

run_e2e.py beside this package is its command line; README.md there lists
the modules.
"""

import sys
from pathlib import Path

# The PE resource reader and the product's resource check are shared with
# tests/product and tests/pack.
_SUPPORT = str(Path(__file__).resolve().parents[2] / "support")
if _SUPPORT not in sys.path:
    sys.path.insert(0, _SUPPORT)
