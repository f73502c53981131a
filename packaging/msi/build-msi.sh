#!/usr/bin/env bash
# Builds the installer of both Vexmora.dll builds with wixl (msitools), then writes the registration into
# the package's own Registry table: rows made by rgs_registry.py from the .rgs scripts the module carries,
# for each module in the registry view of its bitness. wixl 0.101 can write neither a key without a value
# nor a text outside ASCII, nor MajorUpgrade's AllowSameVersionUpgrades, so the tables are completed
# with msibuild.
# usage: build-msi.sh OUT.msi DLL32 DLL64 VERSION   (VERSION: major.minor.patch.build)
set -euo pipefail
out=$1 dll32=$2 dll64=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
# Fixed for good: every package of the control has it, so a newer one finds and replaces an older one.
upgrade_code=6E3F3B2A-1C5D-4B8E-9A47-2D6C1F0E8B31
com=$here/../../com
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wixl takes sources relative to the folder it runs in only.
mkdir "$work/x86" "$work/x64"
cp "$dll32" "$work/x86/Vexmora.dll"
cp "$dll64" "$work/x64/Vexmora.dll"
sed -e "s|@VERSION@|$version|" -e "s|@UPGRADE_CODE@|$upgrade_code|" -e "s|@DLL32@|x86/Vexmora.dll|" -e "s|@DLL64@|x64/Vexmora.dll|" "$here/Vexmora.wxs.in" \
  >"$work/Vexmora.wxs"
(cd "$work" && wixl --arch x64 -o vexmora.msi Vexmora.wxs)

# The ids as Vexmora.idl and com/VexmoraIds.h fix them.
python3 "$here/rgs_registry.py" "$work/Registry.idt" "$com/VexmoraApp.rgs" "$com/VexmoraCtrl.rgs" \
  --component Vexmora32:VexmoraDll32:VexmoraDir32:win32 --component Vexmora64:VexmoraDll64:VexmoraDir64:win64 \
  --replace 'APPID={89606B56-E609-40A7-9A4B-2ED1C93DCCFF}' --replace OLEMISC=132497 \
  --typelib 'A4D2E6BC-5AF1-4272-9903-5454B05D4E72:1.0:8:Vexmora 1.0 Type Library' \
  --interface 'E89DA45E-8850-49A2-BB1B-646A1E72FD34:IVexmoraCtrl:00020424-0000-0000-C000-000000000046' \
  --interface '197CCF89-95D8-4CFF-A095-9ADCD66DC35D:_IVexmoraCtrlEvents:00020420-0000-0000-C000-000000000046'
msibuild "$work/vexmora.msi" -i "$work/Registry.idt"
# The registry actions at their standard places (wixl leaves them out without registry entries), and a
# package of the same version (the first three parts, all Windows Installer compares) replaces the
# installed one too: 513 is migrate features + maximum version inclusive.
query() { msibuild "$work/vexmora.msi" -q "$1"; }
query "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveRegistryValues', 2600)"
query "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteRegistryValues', 5000)"
# The Upgrade table's attributes are part of its key: the row is replaced, not updated.
query "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
query "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty)
       VALUES ('{$upgrade_code}', '$version', 513, 'WIX_UPGRADE_DETECTED')"
mv "$work/vexmora.msi" "$out"
