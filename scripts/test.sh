#!/usr/bin/env bash
# Sets up the machine if needed, then runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Run from a directory without the sources so the installed module is used.
.venv/bin/python -m pytest -q -p no:cacheprovider --rootdir=. tests "$@"
