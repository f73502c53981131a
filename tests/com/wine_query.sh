# Sourced by the registration tests, which define `run` (the Wine runner) and `fail`. Under heavy load a
# Wine program in the test prefix now and then does not run at all; these helpers try such a run again and
# count it as a failure of the test if it persists, so that it is never read as an answer.

# reg_query ARGS...: `reg query ARGS` with its output in REG_OUT; returns 0 when the key (or value) is
# there and 1 when it is missing.
reg_query() {
  local rc try
  for try in 1 2 3; do
    REG_OUT=$("$run" reg query "$@" 2>&1)
    rc=$?
    REG_OUT=${REG_OUT//$'\r'/}
    [ "$rc" -eq 0 ] && return 0
    grep -q 'Unable to find' <<<"$REG_OUT" && return 1
  done
  fail "reg query $* did not run (exit $rc): $REG_OUT"
  return 1
}

# reg_value KEY [VIEW] [NAME]: the data of a REG_SZ value (the default value without NAME) in VALUE,
# empty when there is none; VIEW is 32 or 64 for one registry view, empty for this program's own.
reg_value() {
  local args=("$1")
  [ -n "${2:-}" ] && args+=("/reg:$2")
  if [ -n "${3:-}" ]; then args+=(/v "$3"); else args+=(/ve); fi
  VALUE=""
  reg_query "${args[@]}" || return 0
  VALUE=$(grep -m1 'REG_SZ' <<<"$REG_OUT" | sed 's/.*REG_SZ    //')
}

# win_path UNIX_PATH: the Windows form of a path (winepath -w) in WIN_PATH.
win_path() {
  local try
  for try in 1 2 3; do
    WIN_PATH=$("$run" winepath -w "$1" 2>/dev/null)
    WIN_PATH=${WIN_PATH//$'\r'/}
    [ -n "$WIN_PATH" ] && return 0
  done
  fail "winepath -w $1 gave nothing"
}
