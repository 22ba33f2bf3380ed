# Sourced by the benchmark scripts, which set $results first.
# timed NAME COMMAND...: runs COMMAND, its output discarded, and keeps its
# CPU time and peak memory in $results/NAME.time; a command that fails ends
# the script, naming it.
timed() {
  local name="$1"
  shift
  if ! /usr/bin/time -v -o "$results/$name.time" "$@" >/dev/null; then
    echo "$(basename "$0"): failed: $*" >&2
    exit 1
  fi
}
