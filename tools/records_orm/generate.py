#!/usr/bin/env python3
"""Writes the ORM records of the operations-record schemas from their descriptors.

    generate.py DESCRIPTOR_SET OUT_DIR FILE...

DESCRIPTOR_SET is protoc's --descriptor_set_out of the FILEs with --include_imports. For each FILE
(for example cloud/operate_poi.proto) it writes OUT_DIR/records/<FILE stem>.orm.h and .orm.cc: for
each record message (message option 52119 with ormable set) the ORM record XORM, its table metadata
and column values, the conversions ToORM and ToPB and the names of the four hook interfaces. It also
writes OUT_DIR/records/kinds.cc, the list of every record kind. Run by the build; the output lives in
the build tree only.
"""

import os
import sys

from google.protobuf import descriptor_pb2

FD = descriptor_pb2.FieldDescriptorProto
GORM_EXTENSION = 52119

# Names protoc's C++ generator gives a trailing underscore to.
CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
class co_await co_return co_yield compl concept const consteval constexpr constinit const_cast continue
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
goto if inline int long mutable namespace new noexcept not not_eq NULL nullptr operator or or_eq
private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid
typename union unsigned using virtual void volatile wchar_t while xor xor_eq
""".split())


# --- options --------------------------------------------------------------------------------------

def varint(data, pos):
    result = shift = 0
    while True:
        b = data[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return result, pos


def fields_of(data):
    """(number, wire type, value) of each field of an encoded message; value is bytes or int."""
    pos = 0
    while pos < len(data):
        key, pos = varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = varint(data, pos)
        elif wire == 1:
            value, pos = data[pos:pos + 8], pos + 8
        elif wire == 2:
            n, pos = varint(data, pos)
            value, pos = data[pos:pos + n], pos + n
        elif wire == 5:
            value, pos = data[pos:pos + 4], pos + 4
        else:
            raise ValueError("unexpected wire type %d in options" % wire)
        yield number, wire, value


def field_value(data, number, default):
    for n, _, value in fields_of(data):
        if n == number:
            return value
    return default


def ormable(message):
    # GormMessageOptions { bool ormable = 1; }
    opts = field_value(message.options.SerializeToString(), GORM_EXTENSION, b"")
    return bool(field_value(opts, 1, 0))


def gorm_tag(field):
    """(type, primary_key, auto_increment) of GormFieldOptions.tag, or None without the option."""
    opts = field_value(field.options.SerializeToString(), GORM_EXTENSION, None)
    if opts is None:
        return None
    tag = field_value(opts, 1, b"")
    return (field_value(tag, 1, b"").decode(), bool(field_value(tag, 2, 0)), bool(field_value(tag, 3, 0)))


# --- naming ---------------------------------------------------------------------------------------

def orm_field_name(name):
    """The schema field's name with each underscore removed and the letter after it, and the first
    letter, in upper case."""
    out = []
    upper = True
    for c in name:
        if c == "_":
            upper = True
            continue
        out.append(c.upper() if upper else c)
        upper = False
    return "".join(out)


def accessor(field):
    name = field.name.lower()
    return name + "_" if name in CPP_KEYWORDS else name


class Types:
    """C++ names of the message and enum types of a descriptor set."""

    def __init__(self, files):
        self.cpp = {}
        for f in files:
            prefix = "::" + f.package.replace(".", "::") + "::" if f.package else "::"
            for m in f.message_type:
                self._message(f.package, prefix, m, [])
            for e in f.enum_type:
                self.cpp[self._full(f.package, [e.name])] = prefix + e.name

    @staticmethod
    def _full(package, path):
        return "." + ".".join(([package] if package else []) + path)

    def _message(self, package, prefix, m, outer):
        path = outer + [m.name]
        self.cpp[self._full(package, path)] = prefix + "_".join(path)
        for n in m.nested_type:
            self._message(package, prefix, n, path)
        for e in m.enum_type:
            self.cpp[self._full(package, path + [e.name])] = prefix + "_".join(path + [e.name])

    def __getitem__(self, full_name):
        return self.cpp[full_name]


# --- kinds ----------------------------------------------------------------------------------------

# kind: (records::Kind, C++ member type and initialiser, column value helper, scan helper)
KINDS = {
    "uuid": ("kUUID", "gormtype::UUID {};", "UUIDValue", "ScanUUID"),
    "datetime": ("kDateTime", "std::optional<records::DateTime> {};", "DateTimeValue", "ScanDateTime"),
    "duration": ("kDuration", "std::optional<std::int64_t> {};", "DurationValue", "ScanDuration"),
    "enum": ("kEnum", "std::int32_t {0};", "IntValue", "ScanInt32"),
    "blob": ("kBlob", "std::optional<std::string> {};", "BlobValue", "ScanBlob"),
    "bytes": ("kBytes", "std::string {};", "BytesValue", "ScanBytes"),
    "text": ("kText", "std::string {};", "TextValue", "ScanText"),
    "int32": ("kInt32", "std::int32_t {0};", "IntValue", "ScanInt32"),
    "int64": ("kInt64", "std::int64_t {0};", "IntValue", "ScanInt64"),
    "float": ("kFloat", "float {0};", "FloatValue", "ScanFloat"),
    "bool": ("kBool", "bool {false};", "BoolValue", "ScanBool"),
}

SCALARS = {FD.TYPE_STRING: "text", FD.TYPE_BYTES: "bytes", FD.TYPE_INT32: "int32", FD.TYPE_INT64: "int64",
           FD.TYPE_FLOAT: "float", FD.TYPE_BOOL: "bool", FD.TYPE_ENUM: "enum"}


def kind_of(field):
    if field.type == FD.TYPE_MESSAGE:
        return {".utils.UUID": "uuid", ".google.protobuf.Timestamp": "datetime",
                ".google.protobuf.Duration": "duration"}.get(field.type_name, "blob")
    if field.type not in SCALARS:
        raise SystemExit("records_orm: field %s has a type without a column kind" % field.name)
    return SCALARS[field.type]


class Column:
    def __init__(self, field, types):
        self.field = field
        self.name = orm_field_name(field.name)
        self.kind = kind_of(field)
        self.get = accessor(field)
        self.cpp_type = types[field.type_name] if field.type in (FD.TYPE_MESSAGE, FD.TYPE_ENUM) else None
        tag = gorm_tag(field)
        parts = []
        if tag and tag[0]:
            parts.append("type:" + tag[0])
        elif field.type == FD.TYPE_BYTES:
            parts.append("type:bytea")
        if tag and tag[1]:
            parts.append("primaryKey")
        if tag and tag[2]:
            parts.append("autoIncrement")
        self.tag = ";".join(parts)
        if self.kind == "blob" and not (tag and tag[0]):
            raise SystemExit("records_orm: nested-message field %s has no storage type" % field.name)


class Record:
    def __init__(self, message, types):
        self.name = message.name
        if message.nested_type or message.enum_type or message.oneof_decl:
            raise SystemExit("records_orm: record %s has nested declarations" % message.name)
        # Schema order drives the conversions; byte-wise name order the ORM record and its table.
        self.declared = [Column(f, types) for f in message.field if f.label != FD.LABEL_REPEATED]
        self.columns = sorted(self.declared, key=lambda c: c.name.encode())
        names = [c.name for c in self.columns]
        if len(set(names)) != len(names):
            raise SystemExit("records_orm: record %s has two fields of one ORM name" % message.name)
        self.index = {c.name: i for i, c in enumerate(self.columns)}


# --- output ---------------------------------------------------------------------------------------

def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def header(path, package, records):
    ns = package.replace(".", "::")
    out = [
        "// Generated by tools/records_orm/generate.py from %s. Do not edit." % path,
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "",
        '#include "%s.pb.h"' % path[:-len(".proto")],
        '#include "records/orm.h"',
        "",
        "namespace %s {" % ns,
    ]
    for r in records:
        out += [
            "",
            "// The ORM record of %s.%s: one row of its table, fields in byte-wise name order." % (package, r.name),
            "struct %sORM {" % r.name,
        ]
        for c in r.columns:
            cpp_type, init = KINDS[c.kind][1].split(" ")
            out.append("  %s %s%s" % (cpp_type, c.name, init))
        out += [
            "",
            "  static std::string_view TableName();",
            "  static const records::Table& Schema();",
            "  // The value of column `column` (an index into Schema().columns), as a statement binds it.",
            "  records::Value ColumnValue(std::size_t column) const;",
            "  // Reads a value of column `column` into its field.",
            "  core::Status ScanColumn(std::size_t column, const records::Value& value);",
            "};",
            "",
            "using %sWithBeforeToORM = records::WithBeforeToORM<%sORM>;" % (r.name, r.name),
            "using %sWithAfterToORM = records::WithAfterToORM<%sORM>;" % (r.name, r.name),
            "using %sWithBeforeToPB = records::WithBeforeToPB<%s>;" % (r.name, r.name),
            "using %sWithAfterToPB = records::WithAfterToPB<%s>;" % (r.name, r.name),
            "using %sHooks = records::Hooks<%s, %sORM>;" % (r.name, r.name, r.name),
            "",
            "records::Converted<%sORM> ToORM(const %s& record, const core::ContextPtr& ctx, const %sHooks& hooks = {});"
            % (r.name, r.name, r.name),
            "records::Converted<%s> ToPB(const %sORM& orm, const core::ContextPtr& ctx, const %sHooks& hooks = {});"
            % (r.name, r.name, r.name),
        ]
    out += ["", "}  // namespace %s" % ns, ""]
    return "\n".join(out)


def to_orm_field(r, c):
    src = "record.%s()" % c.get
    dst = "o.%s" % c.name
    has = "record.has_%s()" % c.get
    fail = "!r.status.ok()) return r;"
    if c.kind == "uuid":
        return ["  if (%s) {" % has, "    if (r.status = records::FromUUID(%s, %s); %s" % (src, dst, fail), "  }"]
    if c.kind == "datetime":
        return ["  if (%s) %s = records::FromTimestamp(%s);" % (has, dst, src)]
    if c.kind == "duration":
        return ["  if (%s) %s = records::FromDuration(%s);" % (has, dst, src)]
    if c.kind == "blob":
        return ["  if (%s) {" % has,
                "    if (r.status = records::EncodeBlob(%s, %sORM::Schema().columns[%d], %s); %s"
                % (src, r.name, r.index[c.name], dst, fail),
                "  }"]
    if c.kind == "enum":
        return ["  %s = static_cast<std::int32_t>(%s);" % (dst, src)]
    return ["  %s = %s;" % (dst, src)]


def to_pb_field(c):
    src = "orm.%s" % c.name
    if c.kind == "uuid":
        return ["  records::SetUUID(%s, p.mutable_%s());" % (src, c.get)]
    if c.kind == "datetime":
        return ["  if (%s) records::SetTimestamp(*%s, p.mutable_%s());" % (src, src, c.get)]
    if c.kind == "duration":
        return ["  if (%s) records::SetDuration(*%s, p.mutable_%s());" % (src, src, c.get)]
    if c.kind == "blob":
        return ["  if (r.status = records::DecodeBlob(%s, p.mutable_%s()); !r.status.ok()) return r;" % (src, c.get)]
    if c.kind == "enum":
        return ["  p.set_%s(static_cast<%s>(%s));" % (c.get, c.cpp_type, src)]
    return ["  p.set_%s(%s);" % (c.get, src)]


def source(path, package, records):
    ns = package.replace(".", "::")
    stem = path[:-len(".proto")]
    out = [
        "// Generated by tools/records_orm/generate.py from %s. Do not edit." % path,
        '#include "records/%s.orm.h"' % stem,
        "",
        '#include "records/catalogue.h"',
        "",
        "namespace %s {" % ns,
    ]
    for r in records:
        orm = r.name + "ORM"
        out += ["", "const records::Table& %s::Schema() {" % orm,
                "  static const records::Table table = records::MakeTable(%s, {" % c_string(r.name)]
        for c in r.columns:
            out.append("      {%s, %d, records::Kind::%s, %s}," % (c_string(c.name), c.field.number, KINDS[c.kind][0],
                                                                c_string(c.tag)))
        out += ["  });", "  return table;", "}", "",
                "std::string_view %s::TableName() { return Schema().name; }" % orm, "",
                "records::Value %s::ColumnValue(std::size_t column) const {" % orm,
                "  switch (column) {"]
        for i, c in enumerate(r.columns):
            out.append("    case %d: return records::%s(%s);" % (i, KINDS[c.kind][2], c.name))
        out += ["  }", "  return {};", "}", "",
                "core::Status %s::ScanColumn(std::size_t column, const records::Value& value) {" % orm,
                "  switch (column) {"]
        for i, c in enumerate(r.columns):
            out.append("    case %d: return records::%s(value, %s);" % (i, KINDS[c.kind][3], c.name))
        out += ["  }",
                '  return core::Error::Plain("%s has no column " + std::to_string(column));' % orm,
                "}", "",
                "records::Converted<%s> ToORM(const %s& record, const core::ContextPtr& ctx, const %sHooks& hooks) {"
                % (orm, r.name, r.name),
                "  records::Converted<%s> r;" % orm,
                "  %s& o = r.value;" % orm,
                "  if (hooks.before_to_orm != nullptr) {",
                "    if (r.status = hooks.before_to_orm->BeforeToORM(ctx, o); !r.status.ok()) return r;",
                "  }"]
        for c in r.declared:
            out += to_orm_field(r, c)
        out += ["  if (hooks.after_to_orm != nullptr) r.status = hooks.after_to_orm->AfterToORM(ctx, o);",
                "  return r;", "}", "",
                "records::Converted<%s> ToPB(const %s& orm, const core::ContextPtr& ctx, const %sHooks& hooks) {"
                % (r.name, orm, r.name),
                "  records::Converted<%s> r;" % r.name,
                "  %s& p = r.value;" % r.name,
                "  if (hooks.before_to_pb != nullptr) {",
                "    if (r.status = hooks.before_to_pb->BeforeToPB(ctx, p); !r.status.ok()) return r;",
                "  }"]
        for c in r.declared:
            out += to_pb_field(c)
        out += ["  if (hooks.after_to_pb != nullptr) r.status = hooks.after_to_pb->AfterToPB(ctx, p);",
                "  return r;", "}"]
    out += ["", "}  // namespace %s" % ns, "", "namespace records::kinds {", ""]
    for r in records:
        name = kind_symbol(package, r.name)
        qualified = "::%s::%s" % (ns, r.name)
        out += ["extern const RecordKind %s;" % name,
                "const RecordKind %s = {&%s::descriptor, &%sORM::Schema, &ToRow<%s, %sORM>, &FromRow<%s, %sORM>};"
                % (name, qualified, qualified, qualified, qualified, qualified, qualified)]
    out += ["", "}  // namespace records::kinds", ""]
    return "\n".join(out)


def kind_symbol(package, name):
    return package.replace(".", "_") + "_" + name


def kinds_source(all_records):
    out = ["// Generated by tools/records_orm/generate.py. Do not edit.",
           '#include "records/catalogue.h"', "", "namespace records {", "namespace kinds {", ""]
    for package, r in all_records:
        out.append("extern const RecordKind %s;" % kind_symbol(package, r.name))
    out += ["", "}  // namespace kinds", "",
            "std::span<const RecordKind* const> RecordKinds() {",
            "  static const RecordKind* const kKinds[] = {"]
    for package, r in all_records:
        out.append("      &kinds::%s," % kind_symbol(package, r.name))
    out += ["  };", "  return kKinds;", "}", "", "}  // namespace records", ""]
    return "\n".join(out)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return  # unchanged: keep the time stamp, so nothing recompiles
    except FileNotFoundError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    descriptor_set, out_dir, paths = argv[1], argv[2], argv[3:]
    with open(descriptor_set, "rb") as f:
        files = descriptor_pb2.FileDescriptorSet.FromString(f.read()).file
    by_name = {f.name: f for f in files}
    types = Types(files)
    all_records = []
    for path in paths:
        f = by_name[path]
        records = [Record(m, types) for m in f.message_type if ormable(m)]
        stem = os.path.join(out_dir, "records", path[:-len(".proto")])
        write(stem + ".orm.h", header(path, f.package, records))
        write(stem + ".orm.cc", source(path, f.package, records))
        all_records += [(f.package, r) for r in records]
    write(os.path.join(out_dir, "records", "kinds.cc"), kinds_source(all_records))


if __name__ == "__main__":
    main(sys.argv)
