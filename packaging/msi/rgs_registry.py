#!/usr/bin/env python3
"""Writes the installer's Registry table (.idt) from the registry scripts the module runs itself.

The same .rgs text that DllRegisterServer hands to the system registrar becomes rows of the Registry
table, once per component (one component per module bitness, each writing its own registry view), with the
script's %NAME% replacements; the module path becomes the component's file ([#FileKey]). What the module's
type library registration writes (RegisterTypeLib) is added as rows too.

Keys the script would remove on unregistration (every key not marked NoRemove, below a NoRemove key) get a
"*" row: created on install, removed with everything below them on uninstall. A key with neither a value
nor a subkey gets a "+" row, so that it is created.

usage: rgs_registry.py OUT.idt --component NAME:FILEKEY:DIRKEY:PLATFORM ... --replace NAME=VALUE ...
                       --typelib LIBID:VERSION:FLAGS:TEXT --interface IID:NAME:PROXYSTUB ... SCRIPT.rgs ...
"""
import argparse
import re
import sys

# A braced GUID is a key name, a lone brace opens or closes a block.
TOKEN = re.compile(r"\s*(?:'((?:[^']|'')*)'|(\{[0-9A-Fa-f-]{36}\})|([{}=])|([^\s{}=']+))")


def tokens(text):
    """The script's words: quoted strings (quotes doubled inside), braces, '=' and bare words."""
    out, pos = [], 0
    text = text.rstrip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise SystemExit(f"cannot read the script at: {text[pos:pos + 30]!r}")
        quoted, guid, punct, word = m.groups()
        out.append(("str", quoted.replace("''", "'")) if quoted is not None else ("sym", guid or punct or word))
        pos = m.end()
    return out


class Parser:
    """The registrar's grammar: ROOT { key... }; key = [NoRemove|ForceRemove] name [= s 'v'] [{ key | val... }]."""

    def __init__(self, text):
        self.toks, self.at = tokens(text), 0

    def next(self):
        tok = self.toks[self.at]
        self.at += 1
        return tok

    def peek(self, value):
        return self.at < len(self.toks) and self.toks[self.at] == ("sym", value)

    def value(self):
        kind = self.next()
        if kind != ("sym", "s"):
            raise SystemExit(f"only string values are supported, not {kind[1]!r}")
        return self.next()[1]

    def keys(self):
        """The keys of a block, after its '{', up to its '}': (name, flag, default, values, subkeys)."""
        out = []
        while not self.peek("}"):
            flag, name = None, self.next()[1]
            if name in ("NoRemove", "ForceRemove", "Delete"):
                flag, name = name, self.next()[1]
            if name == "val":
                vname = self.next()[1]
                self.next()  # '='
                out.append(("val", vname, self.value()))
                continue
            default = None
            if self.peek("="):
                self.next()
                default = self.value()
            children = []
            if self.peek("{"):
                self.next()
                children = self.keys()
            out.append(("key", name, flag, default, children))
        self.next()  # '}'
        return out

    def roots(self):
        out = []
        while self.at < len(self.toks):
            root = self.next()[1]
            if root != "HKCR":
                raise SystemExit(f"only HKCR scripts are supported, not {root}")
            self.next()  # '{'
            out.extend(self.keys())
        return out


def rows_of(entries, path, parent_kept, out):
    """Rows (key, name, value) of a block, depth first; name '*' or '+' marks a key row."""
    for entry in entries:
        if entry[0] == "val":
            out.append((path, entry[1], entry[2]))
            continue
        _, name, flag, default, children = entry
        key = f"{path}\\{name}" if path else name
        kept = flag == "NoRemove"
        has_values = default is not None or any(c[0] == "val" for c in children)
        if not kept and parent_kept:
            out.append((key, "*", None))
        elif not kept and not has_values and not children:
            out.append((key, "+", None))
        if default is not None:
            out.append((key, None, default))
        rows_of(children, key, kept, out)


def substitute(text, replacements):
    return re.sub(r"%(\w+)%", lambda m: replacements[m.group(1)], text) if text is not None else None


def typelib_rows(typelib, interfaces, platform, file_key, dir_key):
    libid, version, flags, text = typelib.split(":", 3)
    lib = f"TypeLib\\{{{libid}}}\\{version}"
    rows = [(f"TypeLib\\{{{libid}}}", "*", None), (lib, None, text), (f"{lib}\\FLAGS", None, flags),
            (f"{lib}\\HELPDIR", None, f"[{dir_key}]"), (f"{lib}\\0\\{platform}", None, f"[#{file_key}]")]
    for item in interfaces:
        iid, name, proxy = item.split(":")
        key = f"Interface\\{{{iid}}}"
        rows += [(key, "*", None), (key, None, name), (f"{key}\\ProxyStubClsid", None, f"{{{proxy}}}"),
                 (f"{key}\\ProxyStubClsid32", None, f"{{{proxy}}}"), (f"{key}\\TypeLib", None, f"{{{libid}}}"),
                 (f"{key}\\TypeLib", "Version", version)]
    return rows


def idt_field(text):
    if text is None:
        return ""
    if any(c in text for c in "\t\r\n"):
        raise SystemExit(f"a registry text holds a tab or line break: {text!r}")
    return text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("scripts", nargs="+")
    ap.add_argument("--component", action="append", required=True)
    ap.add_argument("--replace", action="append", default=[])
    ap.add_argument("--typelib", required=True)
    ap.add_argument("--interface", action="append", default=[])
    args = ap.parse_args()

    tree = []
    for script in args.scripts:
        tree.extend(Parser(open(script, encoding="utf-8").read()).roots())
    lines = ["Registry\tRoot\tKey\tName\tValue\tComponent_", "s72\ti2\tl255\tL255\tL0\ts72", "Registry\tRegistry"]
    for component in args.component:
        name, file_key, dir_key, platform = component.split(":")
        replacements = dict(r.split("=", 1) for r in args.replace)
        replacements["MODULE"] = f"[#{file_key}]"
        rows = []
        rows_of(tree, "", True, rows)
        rows = [(substitute(k, replacements), n, substitute(v, replacements)) for k, n, v in rows]
        rows += typelib_rows(args.typelib, args.interface, platform, file_key, dir_key)
        for i, (key, vname, value) in enumerate(rows):
            # Root 0: HKEY_CLASSES_ROOT, in the view of the component's bitness.
            lines.append("\t".join([f"{name}_{i:03d}", "0", idt_field(key), idt_field(vname), idt_field(value), name]))
    with open(args.out, "w", encoding="utf-8", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
