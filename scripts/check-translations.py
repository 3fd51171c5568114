#!/usr/bin/env python3
"""Lists the texts of the program that a shipped language file does not translate.

Every text passed to Translate(...) in the sources must have an entry in each Chinese language
file of resources/Languages. Exits 1 and lists the missing keys when one lacks any; with
--unused, also lists entries that no source uses any more.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIRS = ["platform", "net", "env", "main", "messaging", "transfer", "chatlog", "update", "updater", "session", "cli"]
LANGUAGE_FILES = ["ChineseSimplified.lng", "ChineseTraditional.lng"]
CALL = re.compile(r'\bTranslate(?:IfLoaded)?\(\s*QStringLiteral\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)', re.S)
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return text.replace('\\"', '"').replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\")


def program_texts():
    texts = {}
    for folder in SOURCE_DIRS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for match in CALL.finditer(path.read_text(encoding="utf-8")):
                text = "".join(unescape(part) for part in LITERAL.findall(match.group(1)))
                texts.setdefault(text, str(path.relative_to(ROOT)))
    return texts


def key_of(text):
    # A line break is written "\n" in a language file's key.
    return text.replace("\r\n", "\\n").replace("\n", "\\n").lower()


def language_keys(path):
    keys = {}
    section = None
    for line in path.read_text(encoding="utf-8-sig").splitlines():
        stripped = line.strip()
        if stripped.startswith("["):
            section = stripped[1:stripped.find("]")].strip().lower()
        elif section == "string" and "=" in stripped and not stripped.startswith(";"):
            key, value = stripped.split("=", 1)
            if value.strip():
                keys[key.strip().lower()] = value.strip()
    return keys


def main():
    show_unused = "--unused" in sys.argv
    texts = program_texts()
    wanted = {key_of(text): (text, where) for text, where in texts.items()}
    failed = False
    for name in LANGUAGE_FILES:
        keys = language_keys(ROOT / "resources" / "Languages" / name)
        missing = [wanted[k] for k in sorted(wanted) if k not in keys]
        for text, where in missing:
            print(f"{name}: untranslated: {text!r} ({where})")
        if show_unused:
            for key in sorted(set(keys) - set(wanted)):
                print(f"{name}: unused: {key!r}")
        failed = failed or bool(missing)
    print(f"{len(texts)} texts checked in {len(LANGUAGE_FILES)} language files")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
