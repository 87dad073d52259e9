#!/usr/bin/env bash
# Builds the fuzz targets (clang++, libFuzzer, ASan and UBSan) in build-fuzz/
# and runs one target, or all of them one after the other, for SECONDS each.
#
#   fuzz/run.sh inputs 60        one target for a minute
#   fuzz/run.sh all 30           every target for 30 s (what CI does)
#   fuzz/run.sh all 0            build only
#
# Extra arguments after SECONDS go to libFuzzer (e.g. -runs=1000000 -jobs=4).
# The seed corpus fuzz/corpus/<target>/ is only read; what the fuzzer learns
# goes to build-fuzz/corpus/<target>/. A finding stops the run with a non-zero
# status and leaves the input in build-fuzz/artifacts/<target>/ (see
# docs/development.md, "Fuzzing", for turning it into a regression test).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET|all SECONDS [libFuzzer options]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
case $seconds in
  '' | *[!0-9]*)
    echo "fuzz/run.sh: SECONDS must be a whole number, not '$seconds'" >&2
    exit 2
    ;;
esac

CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "fuzz/run.sh: $CXX not found: the fuzz targets need clang++ (Debian: clang-14)" >&2
  exit 1
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n' >"$probe/p.cpp"
if ! "$CXX" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >"$probe/log" 2>&1; then
  echo "fuzz/run.sh: $CXX cannot link with -fsanitize=fuzzer: libFuzzer is missing (Debian: libclang-rt-14-dev)" >&2
  cat "$probe/log" >&2
  exit 1
fi

if ! cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER="$CXX" >"$probe/configure.log" 2>&1; then
  cat "$probe/configure.log" >&2
  exit 1
fi
grep -i 'not building' "$probe/configure.log" || true
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-8}"

# The targets built (one whose library code is not in the tree is not;
# with FUZZ_STRICT=1, as in CI, that is an error).
all_targets=()
for f in fuzz/fuzz_*.cpp; do
  n=$(basename "$f" .cpp)
  if [ -x "build-fuzz/$n" ]; then
    all_targets+=("${n#fuzz_}")
  elif [ "${FUZZ_STRICT:-0}" = 1 ]; then
    echo "fuzz/run.sh: $n was not built" >&2
    exit 1
  fi
done
if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
else
  targets=("$target")
fi
[ "$seconds" -gt 0 ] || exit 0

# Longest input worth trying per target: a data file or namelist file of a
# few kilobytes, one calendar array, a few dialogue replies; each beyond the
# reader's limit on one line (4096 characters).
max_len() {
  case $1 in
    calendar) echo 24 ;;
    replies) echo 5000 ;;
    *) echo 8192 ;;
  esac
}

# The dialogue writes its prompts, and a run its notices, on standard
# error: those targets run with their own output discarded (libFuzzer's and
# the sanitizers' reports still show).
extra_options() {
  case $1 in
    replies | run) echo -close_fd_mask=3 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
passed=0
failed=0
failed_names=()
for t in "${targets[@]}"; do
  exe=build-fuzz/fuzz_$t
  if [ ! -x "$exe" ]; then
    echo "fuzz/run.sh: no target '$t' (have: ${all_targets[*]})" >&2
    exit 2
  fi
  work=build-fuzz/corpus/$t
  art=build-fuzz/artifacts/$t
  mkdir -p "$work" "$art"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  echo "== fuzz_$t for ${seconds} s"
  # Each target runs in its own scratch folder: the namelist target writes
  # its alternate files there, and nothing lands in the source tree.
  scratch=build-fuzz/run/$t
  mkdir -p "$scratch"
  root=$(pwd)
  # An input is a hang after 20 s: every input here takes milliseconds, and
  # a shared CI machine can stall a process for seconds.
  if ! (cd "$scratch" && "$root/$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
          -max_len="$(max_len "$t")" -print_final_stats=1 "${dict[@]/#-dict=/-dict=$root/}" $(extra_options "$t") \
          -artifact_prefix="$root/$art/" "$@" "$root/$work" "$root/fuzz/corpus/$t"); then
    echo "fuzz/run.sh: fuzz_$t found a fault; the input is in $art/" >&2
    failed=$((failed + 1))
    failed_names+=("fuzz_$t")
  else
    passed=$((passed + 1))
  fi
done
# The failures are named again last, where a log's tail shows them.
for n in ${failed_names[@]+"${failed_names[@]}"}; do
  for f in "build-fuzz/artifacts/${n#fuzz_}"/*; do
    if [ -f "$f" ]; then echo "$f (base64): $(head -c 3000 "$f" | base64 -w0)"; fi
  done
done
echo "fuzz: $passed passed, $failed failed${failed_names:+ (${failed_names[*]}; inputs in build-fuzz/artifacts/)}"
[ "$failed" -eq 0 ]
