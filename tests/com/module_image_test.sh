#!/usr/bin/env bash
# The shipped file itself: only system DLLs imported, the four entry points exported by name, no call to
# address 0, and the
# resources (type library, both registry scripts, toolbox bitmap, version) in Chinese (PRC).
# usage: module_image_test.sh OBJDUMP WINDRES DLL BITMAP
set -u
objdump=$1 windres=$2 dll=$3 bmp=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dump=$("$objdump" -p "$dll")
system='^(KERNEL32|USER32|GDI32|ole32|OLEAUT32|WS2_32|msvcrt|ADVAPI32)\.dll$'
while read -r name; do
  [[ $name =~ $system ]] || fail "imports $name"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^[ \t]*\[/{print $NF} t && /^$/{t=0}' <<<"$dump" | sort | tr '\n' ' ')
[ "$exports" == "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "exports are '$exports'"

# No call to address 0: the compiler emits one where it proves a virtual call can reach only a pure
# function (an interface it believes nothing implements), and the host would jump into nowhere. The C++
# runtime's transactional-memory clones call such weak symbols too; nothing ever runs them.
calls=$("$objdump" -d --no-show-raw-insn -C "$dll" |
  awk '/^[0-9a-f]+ </ {fn = $0} /call +0 </ && fn !~ /transaction clone|_txnal_/ {print fn}' | sort -u)
[ -z "$calls" ] || fail "calls to address 0 in: $calls"

rc=$("$windres" -i "$dll" -O rc)
for res in '1 "TYPELIB"' '101 "REGISTRY"' '103 "REGISTRY"' '102 2 /\* RT_BITMAP \*/' '1 VERSIONINFO'; do
  grep -q "^$res" <<<"$rc" || fail "resource $res missing"
done
# Every resource is in one language block: LANG_CHINESE (4), SUBLANG_CHINESE_SIMPLIFIED (2).
langs=$(grep '^LANGUAGE' <<<"$rc" | sort -u | tr '\n' ' ')
[ "$langs" == "LANGUAGE 4, 2 " ] || fail "resource languages: $langs"

# The toolbox bitmap: 16 x 16 pixels, 4 bits per pixel, 16 colours.
read -r width height bits colours < <(od -An -t u4 -j 18 -N 8 "$bmp" | tr '\n' ' '; od -An -t u2 -j 28 -N 2 "$bmp" | tr '\n' ' '; od -An -t u4 -j 46 -N 4 "$bmp")
[ "$width $height $bits $colours" == "16 16 4 16" ] || fail "bitmap is ${width}x${height}, $bits bits, $colours colours"

[ "$failures" -eq 0 ] && echo "PASS: module image"
exit "$failures"
