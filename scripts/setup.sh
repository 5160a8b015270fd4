#!/usr/bin/env bash
# Prepares a fresh machine: Debian packages, a Python 3.13 virtual
# environment in .venv, and the package built and installed into it with
# its test dependencies. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  need=""
  for pkg in libre2-dev pkg-config g++; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
  done
  if [ -n "$need" ] || [ "${CI:-}" = true ]; then
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends libre2-dev pkg-config g++ >/dev/null
  fi
fi

find_python() {
  local cand
  for cand in "python3.13" "/usr/bin/python3.13" "/usr/local/bin/python3.13"; do
    if PYENV_VERSION=3.13.0 "$cand" -c 'import sys; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1; then
      echo "$cand"
      return 0
    fi
  done
  for cand in "$HOME"/.pyenv/versions/3.13*/bin/python3.13; do
    if [ -x "$cand" ]; then echo "$cand"; return 0; fi
  done
  return 1
}

# A system Python (Debian's /usr/bin/python3.13) needs its venv and header
# packages to build the extension.
ensure_python_parts() {
  local py=$1
  if PYENV_VERSION=3.13.0 "$py" -c 'import ensurepip, sysconfig, os, sys; sys.exit(0 if os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)' >/dev/null 2>&1; then
    return 0
  fi
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends python3.13-venv python3.13-dev >/dev/null
  fi
}

if [ ! -x .venv/bin/python ]; then
  PY=$(find_python) || { echo "Python 3.13 not found" >&2; exit 1; }
  ensure_python_parts "$PY"
  PYENV_VERSION=3.13.0 "$PY" -m venv .venv
fi
.venv/bin/python -m pip install -q --upgrade pip >/dev/null
.venv/bin/python -m pip install -q ".[test]"
