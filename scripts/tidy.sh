#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the shipped code and the tests: the native build's sources,
# and the COM frame's (com/, tests/com/) as the 32-bit MinGW build compiles them. Fails on a finding.
#   JOBS=n scripts/tidy.sh
# The compile commands are the builds' own, less what clang cannot take from them: GCC's precompiled test
# header (every test includes what it uses itself), and for MinGW the target and the cross compiler's
# header folders, which clang does not find on its own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-4}
out=$root/build/tidy

# Configured in folders of its own, so that it may run beside a build of the same presets.
mkdir -p "$out/native" "$out/win32"
cmake --preset native -B "$out/native-build" >/dev/null
cmake --preset win32 -B "$out/win32-build" >/dev/null
# The COM frame includes the header the IDL compiler makes.
cmake --build "$out/win32-build" --target vx_com_generated >"$out/generate.log" 2>&1 || { cat "$out/generate.log"; exit 1; }
python3 - "$root" "$out" <<'EOF'
import json, re, shlex, subprocess, sys

root, out = sys.argv[1], sys.argv[2]
shipped = r"(platform|trace|ringbuffer|record|control|api|tools|python)/"


def strip_pch(args):
    kept, i = [], 0
    while i < len(args):
        if args[i] == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
            i += 2
            continue
        if args[i] != "-Winvalid-pch":
            kept.append(args[i])
        i += 1
    return kept


def mingw_includes(compiler):
    run = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], input="", capture_output=True, text=True)
    text = run.stderr
    start, end = text.find("#include <...> search starts here:"), text.find("End of search list.")
    return [line.strip() for line in text[start:end].splitlines()[1:] if line.strip()]


def write(name, pattern, adjust):
    entries = json.load(open(f"{out}/{name}-build/compile_commands.json"))
    kept = []
    for e in entries:
        rel = e["file"][len(root) + 1:] if e["file"].startswith(root + "/") else ""
        if not re.match(pattern, rel) or rel.startswith("tests/layering/fixture/") or not rel.endswith(".cpp"):
            continue
        args = adjust(shlex.split(e["command"]))
        kept.append({"directory": e["directory"], "file": e["file"], "arguments": args})
    json.dump(kept, open(f"{out}/{name}/compile_commands.json", "w"), indent=1)


write("native", rf"^({shipped}|tests/(?!com/))", strip_pch)
extra = None


def for_clang(args):
    global extra
    if extra is None:
        extra = ["--target=i686-w64-mingw32"] + [f"-isystem{d}" for d in mingw_includes(args[0])]
    return strip_pch(args[:1] + extra + args[1:])


write("win32", r"^(com/|tests/com/)", for_clang)
EOF

# Both databases at once: the COM frame's few sources on one job beside the rest.
status=0
run-clang-tidy -quiet -j "$jobs" -p "$out/native" >"$out/native.log" 2>&1 &
native=$!
run-clang-tidy -quiet -j 1 -p "$out/win32" >"$out/win32.log" 2>&1 || status=1
wait "$native" || status=1
for log in "$out/native.log" "$out/win32.log"; do
  grep -E "(warning|error): " "$log" | sort -u || true
done
[ $status -eq 0 ] && echo "tidy: clean" || echo "tidy: FAILED (build/tidy/*.log)"
exit $status
