#!/usr/bin/env bash
# Sets up the machine if needed, then runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python examples/demo.py
