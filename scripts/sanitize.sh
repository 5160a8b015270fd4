#!/usr/bin/env bash
# Builds the extension with AddressSanitizer and UndefinedBehaviorSanitizer
# into build/asan and runs the whole test suite against that build, with the
# sanitizer runtime preloaded into the interpreter. Any sanitizer report
# (memory error, undefined behaviour, or a leak whose allocation stack passes
# through the extension) fails the script.
#
#   bash scripts/sanitize.sh                 # whole suite
#   bash scripts/sanitize.sh -k fuzz         # extra pytest arguments
#   bash scripts/sanitize.sh --fuzz 600 [SEED]  # the grammar fuzzer for 600 s instead
#   TESSALINE_SANITIZE_LEAKS=0 bash ...      # skip the leak report scan
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
fuzz_seconds=""
if [ "${1:-}" = "--fuzz" ]; then
  fuzz_seconds=${2:-600}
  fuzz_seed=${3:-$RANDOM}
  shift $(( $# < 3 ? $# : 3 ))
fi
BUILD="$ROOT/build/asan"
LOGDIR="$BUILD/logs"

# Debian packages: the compiler and its sanitizer runtimes, RE2.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  need=""
  for pkg in g++ libre2-dev pkg-config libasan8 libubsan1; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
  done
  if [ -n "$need" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $need >/dev/null
  fi
fi

# The Python 3.13 environment of scripts/setup.sh, plus the build tools.
if [ ! -x .venv/bin/python ]; then
  bash scripts/setup.sh
fi
PY="$ROOT/.venv/bin/python"
"$PY" -c 'import pytest' 2>/dev/null || "$PY" -m pip install -q "pytest>=8"
if [ ! -x .venv/bin/cmake ] || [ ! -x .venv/bin/ninja ]; then
  "$PY" -m pip install -q cmake ninja
fi

.venv/bin/cmake -S . -B "$BUILD" -G Ninja -DCMAKE_MAKE_PROGRAM="$ROOT/.venv/bin/ninja" \
  -DPython_EXECUTABLE="$PY" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_SANITIZE=ON >/dev/null
.venv/bin/ninja -C "$BUILD"

ASAN_RT=$(gcc -print-file-name=libasan.so)
UBSAN_RT=$(gcc -print-file-name=libubsan.so)
for rt in "$ASAN_RT" "$UBSAN_RT"; do
  [ -e "$rt" ] || { echo "sanitize.sh: runtime $rt not found" >&2; exit 2; }
done

rm -rf "$LOGDIR"
mkdir -p "$LOGDIR"
# Allocations meant to live as long as the process: the class objects, and
# a Forward whose target is the Forward itself (a grammar that refers back to
# itself is never freed; a longer cycle shows up as indirect leaks only).
cat >"$BUILD/lsan.supp" <<'SUPP'
leak:tsl::create_class
leak:tsl::class_object
leak:new_forward
SUPP
leaks=${TESSALINE_SANITIZE_LEAKS:-1}
[ "$leaks" = 1 ] && detect_leaks=1 || detect_leaks=0

status=0
(
  cd "$ROOT"
  # PYTHONMALLOC=malloc routes Python objects through malloc too, so that an
  # overrun of a list or str made by the extension is caught as well.
  export PYTHONMALLOC=malloc
  export PYTHONPATH="$BUILD${PYTHONPATH:+:$PYTHONPATH}"
  export TESSALINE_SANITIZED=1
  export LD_PRELOAD="$ASAN_RT $UBSAN_RT"
  export ASAN_OPTIONS="detect_leaks=$detect_leaks:halt_on_error=1:abort_on_error=0:exitcode=86:detect_stack_use_after_return=0:strict_init_order=1:log_path=$LOGDIR/asan"
  # Leaks are reported (not fatal here); the scan below keeps those that
  # involve the extension.
  export LSAN_OPTIONS="exitcode=0:report_objects=0:print_suppressions=0:suppressions=$BUILD/lsan.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:log_path=$LOGDIR/ubsan"
  "$PY" -c 'import tessaline, sys; print("sanitized module:", tessaline.__file__); sys.exit(0 if tessaline.__file__.startswith(sys.argv[1]) else 3)' "$BUILD"
  if [ -n "$fuzz_seconds" ]; then
    "$PY" tools/fuzz_tessaline.py --seconds "$fuzz_seconds" --seed "$fuzz_seed" --jobs 2 --out "$BUILD/fuzz"
  else
    "$PY" -m pytest -q -p no:cacheprovider --rootdir=. tests "$@"
  fi
) || status=$?

# Every report file names its process; look at all of them, children too.
errors=0
shopt -s nullglob
for f in "$LOGDIR"/asan.* "$LOGDIR"/ubsan.*; do
  if grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: UndefinedBehaviorSanitizer' "$f"; then
    echo "=== sanitizer report: $f" >&2
    cat "$f" >&2
    errors=$((errors + 1))
  fi
done
if [ "$detect_leaks" = 1 ]; then
  # A leak report is a series of blocks "Direct/Indirect leak of N byte(s)"
  # followed by the allocation stack. Keep the direct leaks with a frame of
  # the extension: an indirect leak is only reachable from another leaked
  # block (a Forward cycle, or an object the interpreter itself never frees).
  for f in "$LOGDIR"/asan.*; do
    ours=$(awk '
      /^(Direct|Indirect) leak of/ { if (blk != "" && hit) print blk; blk = ""; hit = 0 }
      /^Direct leak of/ { blk = $0 "\n"; next }
      /^Indirect leak of/ { next }
      blk != "" { blk = blk $0 "\n"; if ($0 ~ /tessaline|tsl::/) hit = 1 }
      END { if (blk != "" && hit) print blk }' "$f")
    if [ -n "$ours" ]; then
      echo "=== leak through the extension: $f" >&2
      echo "$ours" | head -200 >&2
      errors=$((errors + 1))
    fi
  done
fi

if [ "$status" != 0 ]; then
  echo "sanitize.sh: test run failed with status $status" >&2
  exit "$status"
fi
if [ "$errors" != 0 ]; then
  echo "sanitize.sh: $errors sanitizer report(s)" >&2
  exit 1
fi
echo "sanitize.sh: no sanitizer reports"
