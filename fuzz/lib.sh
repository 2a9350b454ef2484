# Shared by the fuzz/run-* scripts of the targets in fuzz/CMakeLists.txt;
# sourced, not run.
#
# TOLVO_FUZZ_BUILD: the build folder (default build-fuzz at the root).
# TOLVO_FUZZ_PREBUILT=1: fuzz/build has already run; do not build again (used
# when several run scripts start at once over one build folder).
fuzz_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fuzz_root="$(cd "$fuzz_here/.." && pwd)"
fuzz_build="${TOLVO_FUZZ_BUILD:-$fuzz_root/build-fuzz}"

# The sanitizer settings every run and every measurement uses. The small
# quarantine keeps the resident size of a long run near that of one input,
# so the memory limit measures the input and not the allocator's history.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=16:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# The store target keeps a scratch store and key under TMPDIR.
export TMPDIR="${TMPDIR:-/tmp}"

# fuzz_run TARGET SECONDS LIBFUZZER-FLAGS...: runs TARGET for SECONDS over its
# working corpus (in the build folder), the committed minimised corpus
# fuzz/corpus/TARGET, the regression fixtures fuzz/regressions/TARGET and the
# generated seeds. Findings land in the build folder's findings/TARGET/; each
# becomes a regression fixture in fuzz/regressions/TARGET/.
fuzz_run() {
  local target="$1" seconds="$2"
  shift 2
  [ "${TOLVO_FUZZ_PREBUILT:-}" = 1 ] || bash "$fuzz_here/build"
  local work="$fuzz_build/corpus/$target" findings="$fuzz_build/findings/$target"
  mkdir -p "$work" "$findings"
  local dirs=("$work")
  for d in "$fuzz_here/corpus/$target" "$fuzz_here/regressions/$target" "$fuzz_build/seeds/$target"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  exec "$fuzz_build/$target" "${dirs[@]}" -max_total_time="$seconds" "$@" \
    -artifact_prefix="$findings/" -print_final_stats=1
}
