#!/usr/bin/env python3
"""Generate the Unicode tables of the Regex pattern translator.

Reads the Unicode Character Database (by default Debian's copy in
/usr/share/unicode, package `unicode-data`) and writes
src/elements/regex/unicode_tables.cpp: code point range sets for general
categories, scripts, script extensions, binary properties, ages and the
break properties, the name/alias tables used to resolve \\p{...} queries,
the sets behind the Unicode \\w \\d \\s classes and the simple case folding
orbits.

Usage: tools/gen_unicode_tables.py [--ucd DIR] [--out FILE]
"""

import argparse
import os
import re
import sys

SURROGATES = (0xD800, 0xDFFF)
MAX_CP = 0x10FFFF


# ---------------------------------------------------------------- helpers

def normalize(name):
    """Loose matching of property names and values (UAX #44 LM3), the same
    function the translator applies to queries: drop a leading "is", drop
    spaces, underscores and hyphens, lowercase ASCII, drop non-ASCII."""
    b = name.encode("utf-8")
    start = 0
    starts_with_is = len(b) >= 2 and b[:2].lower() == b"is"
    if starts_with_is:
        start = 2
    out = bytearray()
    for c in b[start:]:
        if c in (0x20, 0x5F, 0x2D):
            continue
        if 0x41 <= c <= 0x5A:
            out.append(c + 0x20)
        elif c <= 0x7F:
            out.append(c)
    if starts_with_is and out == b"c":
        out = bytearray(b"isc")
    return out.decode("ascii")


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_cps(field):
    if ".." in field:
        lo, hi = field.split("..")
        return int(lo, 16), int(hi, 16)
    cp = int(field, 16)
    return cp, cp


def canonical_ranges(pairs):
    """Sort, merge and strip surrogates."""
    pairs = sorted(pairs)
    out = []
    for lo, hi in pairs:
        if out and lo <= out[-1][1] + 1:
            if hi > out[-1][1]:
                out[-1][1] = hi
        else:
            out.append([lo, hi])
    res = []
    for lo, hi in out:
        # cut the surrogate block out
        if hi < SURROGATES[0] or lo > SURROGATES[1]:
            res.append((lo, hi))
            continue
        if lo < SURROGATES[0]:
            res.append((lo, SURROGATES[0] - 1))
        if hi > SURROGATES[1]:
            res.append((SURROGATES[1] + 1, hi))
    return res


def union(*sets):
    pairs = []
    for s in sets:
        pairs.extend(s)
    return canonical_ranges(pairs)


def complement(ranges):
    out = []
    nxt = 0
    for lo, hi in canonical_ranges(ranges):
        if lo > nxt:
            out.append((nxt, lo - 1))
        nxt = hi + 1
    if nxt <= MAX_CP:
        out.append((nxt, MAX_CP))
    return canonical_ranges(out)


def property_file(path, value_filter=None):
    """Map value -> list of (lo, hi) from a 'cps ; value' file."""
    sets = {}
    for fields in data_lines(path):
        if len(fields) < 2:
            continue
        if len(fields) > 2 and value_filter is None:
            # properties with a value column beyond the name (InCB=...)
            continue
        lo, hi = parse_cps(fields[0])
        sets.setdefault(fields[1], []).append((lo, hi))
    return {k: canonical_ranges(v) for k, v in sets.items()}


# ---------------------------------------------------------------- reading

def read_version(ucd):
    path = os.path.join(ucd, "DerivedAge.txt")
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.search(r"DerivedAge-(\d+\.\d+\.\d+)\.txt", first)
    if not m:
        sys.exit("cannot find the Unicode version in " + path)
    return m.group(1)


def read_property_aliases(ucd):
    names = {}
    for fields in data_lines(os.path.join(ucd, "PropertyAliases.txt")):
        long_name = fields[1]
        for alias in fields:
            names.setdefault(normalize(alias), long_name)
    return names


def read_value_aliases(ucd):
    """prop short name -> {normalized alias: canonical long value}."""
    values = {}
    for fields in data_lines(os.path.join(ucd, "PropertyValueAliases.txt")):
        prop = fields[0]
        if prop == "ccc":
            # ccc; 0; NR; Not_Reordered: numeric first column
            canonical = fields[2]
            aliases = fields[1:]
        else:
            canonical = fields[2]
            aliases = fields[1:]
        table = values.setdefault(prop, {})
        for alias in aliases:
            table.setdefault(normalize(alias), canonical)
    return values


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ucd", default="/usr/share/unicode",
                    help="directory of the Unicode Character Database")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(
        here, "..", "src", "elements", "regex", "unicode_tables.cpp"))
    args = ap.parse_args()
    ucd = args.ucd

    version = read_version(ucd)
    prop_names = read_property_aliases(ucd)
    value_aliases = read_value_aliases(ucd)

    # General categories.
    gc_short = property_file(os.path.join(ucd, "extracted", "DerivedGeneralCategory.txt"))
    gc_long_of = {}
    for fields in data_lines(os.path.join(ucd, "PropertyValueAliases.txt")):
        if fields[0] == "gc":
            gc_long_of[fields[1]] = fields[2]
    gencat = {}
    for short, ranges in gc_short.items():
        gencat[gc_long_of[short]] = ranges
    for short in gc_long_of:
        gencat.setdefault(gc_long_of[short], [])
    groups = {
        "Cased_Letter": ["Lu", "Ll", "Lt"],
        "Letter": ["Lu", "Ll", "Lt", "Lm", "Lo"],
        "Mark": ["Mn", "Mc", "Me"],
        "Number": ["Nd", "Nl", "No"],
        "Other": ["Cc", "Cf", "Cs", "Co", "Cn"],
        "Punctuation": ["Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po"],
        "Separator": ["Zs", "Zl", "Zp"],
        "Symbol": ["Sm", "Sc", "Sk", "So"],
    }
    for name, members in groups.items():
        gencat[name] = union(*[gc_short.get(m, []) for m in members])
    unassigned = gencat["Unassigned"]
    gencat["Any"] = [(0, 0xD7FF), (0xE000, MAX_CP)]
    gencat["Assigned"] = complement(unassigned)
    gencat["ASCII"] = [(0, 0x7F)]

    # Scripts and script extensions.
    sc_long_of = {}
    for fields in data_lines(os.path.join(ucd, "PropertyValueAliases.txt")):
        if fields[0] == "sc":
            for alias in fields[1:]:
                sc_long_of[alias] = fields[2]
    scripts = property_file(os.path.join(ucd, "Scripts.txt"))
    listed = union(*scripts.values())
    scripts["Unknown"] = complement(listed)
    for long_name in set(sc_long_of.values()):
        scripts.setdefault(long_name, [])
    script_of = {}
    for name, ranges in scripts.items():
        for lo, hi in ranges:
            script_of[(lo, hi)] = name
    scx_pairs = {name: [] for name in scripts}
    explicit = []
    for fields in data_lines(os.path.join(ucd, "ScriptExtensions.txt")):
        lo, hi = parse_cps(fields[0])
        explicit.append((lo, hi))
        for short in fields[1].split():
            scx_pairs[sc_long_of[short]].append((lo, hi))
    explicit = canonical_ranges(explicit)
    not_explicit = complement(explicit)

    def intersect(a, b):
        out = []
        i = j = 0
        while i < len(a) and j < len(b):
            lo = max(a[i][0], b[j][0])
            hi = min(a[i][1], b[j][1])
            if lo <= hi:
                out.append((lo, hi))
            if a[i][1] < b[j][1]:
                i += 1
            else:
                j += 1
        return out

    script_ext = {}
    for name, ranges in scripts.items():
        script_ext[name] = union(intersect(ranges, not_explicit), scx_pairs[name])

    # Binary properties.
    binary = {}
    for rel in ("PropList.txt", "DerivedCoreProperties.txt",
                os.path.join("emoji", "emoji-data.txt"),
                os.path.join("extracted", "DerivedBinaryProperties.txt")):
        for name, ranges in property_file(os.path.join(ucd, rel)).items():
            binary[name] = union(binary.get(name, []), ranges)

    # Ages: cumulative sets are built at query time from these.
    age_pairs = {}
    for fields in data_lines(os.path.join(ucd, "DerivedAge.txt")):
        lo, hi = parse_cps(fields[0])
        age_pairs.setdefault(fields[1], []).append((lo, hi))
    age_canon = value_aliases["age"]
    ages = []
    for ver in sorted(age_pairs, key=lambda v: tuple(int(x) for x in v.split("."))):
        ages.append((age_canon[normalize(ver)], canonical_ranges(age_pairs[ver])))

    # Break properties.
    gcb = property_file(os.path.join(ucd, "auxiliary", "GraphemeBreakProperty.txt"))
    wb = property_file(os.path.join(ucd, "auxiliary", "WordBreakProperty.txt"))
    sb = property_file(os.path.join(ucd, "auxiliary", "SentenceBreakProperty.txt"))

    # Perl classes.
    perl_word = union(binary["Alphabetic"], gencat["Mark"], gencat["Decimal_Number"],
                      gencat["Connector_Punctuation"], binary["Join_Control"])
    perl_digit = gencat["Decimal_Number"]
    perl_space = binary["White_Space"]

    # Simple case folding orbits (statuses C and S).
    parent = {}

    def find(x):
        while parent.get(x, x) != x:
            x = parent[x]
        return x

    for fields in data_lines(os.path.join(ucd, "CaseFolding.txt")):
        if fields[1] not in ("C", "S"):
            continue
        a = int(fields[0], 16)
        b = int(fields[2], 16)
        ra, rb = find(a), find(b)
        parent.setdefault(a, a)
        parent.setdefault(b, b)
        if ra != rb:
            parent[max(ra, rb)] = min(ra, rb)
    orbits = {}
    for cp in list(parent):
        orbits.setdefault(find(cp), []).append(cp)
    fold = []
    for members in orbits.values():
        members.sort()
        for cp in members:
            fold.append((cp, [m for m in members if m != cp]))
    fold.sort()

    # Values the dialect has no table for: queries that name them are
    # refused as unknown values (their aliases stay, so every spelling
    # resolves and then fails the same way).
    del gencat["Surrogate"]
    for name in ("Unknown", "Katakana_Or_Hiragana"):
        del scripts[name]
        del script_ext[name]

    # ------------------------------------------------------------ output
    range_data = []
    set_refs = {}

    def add_set(ranges):
        key = tuple(ranges)
        if key in set_refs:
            return set_refs[key]
        off = len(range_data)
        range_data.extend(ranges)
        set_refs[key] = (off, len(ranges))
        return set_refs[key]

    def named_sets(table):
        rows = []
        for name in sorted(table):
            off, cnt = add_set(table[name])
            rows.append((name, off, cnt))
        return rows

    tables = {
        "kGeneralCategories": named_sets(gencat),
        "kScripts": named_sets(scripts),
        "kScriptExtensions": named_sets(script_ext),
        "kBinaryProperties": named_sets(binary),
        "kGraphemeClusterBreaks": named_sets(gcb),
        "kWordBreaks": named_sets(wb),
        "kSentenceBreaks": named_sets(sb),
    }
    age_rows = []
    for name, ranges in ages:
        off, cnt = add_set(ranges)
        age_rows.append((name, off, cnt))
    perl_rows = {k: add_set(v) for k, v in
                 (("word", perl_word), ("digit", perl_digit), ("space", perl_space),
                  ("alphabetic", binary["Alphabetic"]), ("numeric", gencat["Number"]))}

    alias_tables = {
        "kPropertyNames": prop_names,
        "kGeneralCategoryValues": value_aliases["gc"],
        "kScriptValues": value_aliases["sc"],
        "kAgeValues": value_aliases["age"],
        "kGraphemeClusterBreakValues": value_aliases["GCB"],
        "kWordBreakValues": value_aliases["WB"],
        "kSentenceBreakValues": value_aliases["SB"],
    }

    fold_members = []
    fold_rows = []
    for cp, members in fold:
        fold_rows.append((cp, len(fold_members), len(members)))
        fold_members.extend(members)

    out = []
    w = out.append
    w("// Generated by tools/gen_unicode_tables.py from the Unicode Character")
    w("// Database %s. Do not edit by hand: regenerate." % version)
    w('#include "unicode_tables.hpp"')
    w("")
    w("namespace tsl::rx::ucd {")
    w("")
    w('const char kUnicodeVersion[] = "%s";' % version)
    w("")
    w("const Range kRanges[] = {")
    line = []
    for lo, hi in range_data:
        line.append("{0x%X, 0x%X}," % (lo, hi))
        if len(line) == 6:
            w("    " + " ".join(line))
            line = []
    if line:
        w("    " + " ".join(line))
    w("};")
    w("const size_t kRangeCount = %d;" % len(range_data))
    w("")
    for name, rows in tables.items():
        w("const NamedSet %s[] = {" % name)
        for n, off, cnt in rows:
            w('    {"%s", %d, %d},' % (n, off, cnt))
        w("};")
        w("const size_t %sCount = %d;" % (name, len(rows)))
        w("")
    w("// In version order: the set of a version holds the code points")
    w("// assigned in exactly that version.")
    w("const NamedSet kAges[] = {")
    for n, off, cnt in age_rows:
        w('    {"%s", %d, %d},' % (n, off, cnt))
    w("};")
    w("const size_t kAgesCount = %d;" % len(age_rows))
    w("")
    for key, (off, cnt) in perl_rows.items():
        w("const SetRef k%sSet = {%d, %d};" % (key.capitalize(), off, cnt))
    w("")
    for name, table in alias_tables.items():
        w("const Alias %s[] = {" % name)
        for alias in sorted(table):
            w('    {"%s", "%s"},' % (alias, table[alias]))
        w("};")
        w("const size_t %sCount = %d;" % (name, len(table)))
        w("")
    w("const FoldEntry kFoldEntries[] = {")
    line = []
    for cp, off, cnt in fold_rows:
        line.append("{0x%X, %d, %d}," % (cp, off, cnt))
        if len(line) == 6:
            w("    " + " ".join(line))
            line = []
    if line:
        w("    " + " ".join(line))
    w("};")
    w("const size_t kFoldEntryCount = %d;" % len(fold_rows))
    w("const uint32_t kFoldMembers[] = {")
    for i in range(0, len(fold_members), 10):
        w("    " + " ".join("0x%X," % m for m in fold_members[i:i + 10]))
    w("};")
    w("")
    w("}  // namespace tsl::rx::ucd")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print("wrote %s (Unicode %s, %d ranges)" % (args.out, version, len(range_data)))


if __name__ == "__main__":
    main()
