# Sourced by the registration tests, which define `run` (the Wine runner) and `fail`.
# reg_query ARGS...: `reg query ARGS` with its output in REG_OUT; returns 0 when the key (or value) is
# there and 1 when it is missing. Under heavy load reg now and then does not run at all; that is tried
# again, and counted as a failure of the test if it persists (it tells nothing about the registry).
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
