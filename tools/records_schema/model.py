"""The shape of an operations-record schema file, and the rules that expand a resource into its
request and response messages and its service methods.

A file is a list of items in declaration order: records (ormable messages), plain messages and
resources. A resource stands where its messages stand; the service takes its methods from the
resources in the same order, then the file's extra methods.
"""

from dataclasses import dataclass, field as dc_field
from typing import List, Optional

ATLAS_IMPORT = "atlas/query/v1/collection_operators.proto"

# Imports every record file carries, in their usual order.
COMMON_IMPORTS = [
    "utils/uuid.proto",
    "google/protobuf/empty.proto",
    "options/gorm.proto",
    ATLAS_IMPORT,
    "google/api/annotations.proto",
    "google/protobuf/timestamp.proto",
    "google/protobuf/field_mask.proto",
]

ROUTE_PREFIX = "/api/v1/gorm/"

# Short names the table uses for types of other packages.
TYPE_ALIASES = {
    "UUID": "utils.UUID",
    "UUIDs": "utils.UUIDs",
    "Timestamp": "google.protobuf.Timestamp",
    "Duration": "google.protobuf.Duration",
    "FieldMask": "google.protobuf.FieldMask",
    "Empty": "google.protobuf.Empty",
}


@dataclass(frozen=True)
class Tag:
    """The relational-mapping column declaration of a field (gorm.field option)."""
    type: str = ""
    primary_key: bool = False
    auto_increment: bool = False


GENERATED_KEY = "binary(16);default:(UUID_TO_BIN(UUID()))"

# Column declarations by the keyword the table writes after a field.
TAGS = {
    "pk": Tag(primary_key=True),
    "pk16": Tag(type="binary(16)", primary_key=True),
    "pkgen": Tag(type=GENERATED_KEY, primary_key=True),
    "pkauto": Tag(primary_key=True, auto_increment=True),
    "blob": Tag(type="blob"),
    "tinyblob": Tag(type="tinyblob"),
    "text": Tag(type="text"),
}


@dataclass
class Field:
    number: int
    name: str
    type: str
    label: str = ""  # "", "repeated" or "map"
    map_key: str = ""
    tag: Optional[Tag] = None


@dataclass
class Message:
    name: str
    fields: List[Field]
    ormable: bool = False
    nested: List["Message"] = dc_field(default_factory=list)


@dataclass
class Enum:
    name: str
    values: List[tuple]  # (name, number)


@dataclass
class Resource:
    """One record kind as the service offers it."""
    segment: str
    base: str
    record: str
    by_id: bool
    filter: List[Field] = dc_field(default_factory=list)
    update: bool = True
    list: bool = True
    id_type: str = "utils.UUID"


@dataclass
class Method:
    name: str
    request: str
    response: str
    http_verb: str  # "get" or "post"
    path: str
    body: str = ""
    object_type: str = ""


@dataclass
class File:
    path: str
    package: str
    service: str
    doc: str
    imports: List[str]
    items: list
    enums: List[Enum] = dc_field(default_factory=list)
    enums_after_messages: bool = False
    extra_methods: List[Method] = dc_field(default_factory=list)


def parse_fields(text):
    """Fields from lines "<number> <name> <type> [<tag>]". The type is an alias, a message or enum
    name, "repeated:<type>" or "map<string,<type>>"; the tag a keyword of TAGS or "index=<name>"."""
    fields = []
    for line in text.strip().splitlines():
        parts = line.split()
        if not parts:
            continue
        number, name, type_ = int(parts[0]), parts[1], parts[2]
        label, key = "", ""
        if type_.startswith("repeated:"):
            label, type_ = "repeated", type_[len("repeated:"):]
        elif type_.startswith("map<"):
            key, type_ = type_[len("map<"):-1].split(",")
            label = "map"
        type_ = TYPE_ALIASES.get(type_, type_)
        tag = None
        if len(parts) > 3:
            word = parts[3]
            if word.startswith("index="):
                tag = Tag(type="binary(16);index:" + word[len("index="):])
            else:
                tag = TAGS[word]
        if len(parts) > 4:
            raise ValueError("unexpected text after the tag: " + line)
        fields.append(Field(number, name, type_, label, key, tag))
    return fields


def record(name, text):
    return Message(name, parse_fields(text), ormable=True)


def message(name, text, nested=None):
    return Message(name, parse_fields(text), nested=nested or [])


def read_method(res):
    return ("Read%sById" if res.by_id else "Read%s") % res.base


def resource_messages(res):
    """The request and response messages of a resource, in declaration order."""
    n, x = res.base, res.record
    read = read_method(res)
    out = [
        Message("Create%sReq" % n, [Field(1, "payload", x)]),
        Message("Create%sResp" % n, [Field(1, "result", x)]),
        Message(read + "Req", [Field(1, "id", res.id_type), Field(2, "fields", "infoblox.api.FieldSelection")]),
        Message(read + "Resp", [Field(1, "result", x)]),
    ]
    if res.update:
        out += [
            Message("Update%sReq" % n,
                    [Field(1, "payload", x), Field(2, "gerogeri_gegege", "google.protobuf.FieldMask")]),
            Message("Update%sResp" % n, [Field(1, "result", x)]),
        ]
    out.append(Message("Delete%sReq" % n, [Field(1, "id", res.id_type)]))
    if res.list:
        out += [
            Message("List%sReqFilter" % n, res.filter),
            Message("List%sReq" % n, [
                Field(1, "filter", "List%sReqFilter" % n),
                Field(2, "order_by", "infoblox.api.Sorting"),
                Field(3, "fields", "infoblox.api.FieldSelection"),
                Field(4, "paging", "infoblox.api.Pagination"),
            ]),
            Message("List%sResp" % n, [Field(1, "results", x, "repeated"), Field(2, "page_info", "infoblox.api.PageInfo")]),
        ]
    return out


def resource_methods(res):
    """The service methods of a resource, in declaration order."""
    n, base = res.base, ROUTE_PREFIX + res.segment + "/"
    read = read_method(res)
    out = [Method("Create" + n, "Create%sReq" % n, "Create%sResp" % n, "post", base + "create", "*"),
           Method(read, read + "Req", read + "Resp", "get", base + "read")]
    if res.update:
        out.append(Method("Update" + n, "Update%sReq" % n, "Update%sResp" % n, "post", base + "update", "*"))
    out.append(Method("Delete" + n, "Delete%sReq" % n, "google.protobuf.Empty", "post", base + "delete", "*",
                      object_type=res.record))
    if res.list:
        out.append(Method("List" + n, "List%sReq" % n, "List%sResp" % n, "post", base + "list", "*"))
    return out


def messages(f):
    """Every top-level message of a file, in declaration order."""
    out = []
    for item in f.items:
        out += resource_messages(item) if isinstance(item, Resource) else [item]
    return out


def methods(f):
    out = []
    for item in f.items:
        if isinstance(item, Resource):
            out += resource_methods(item)
    return out + f.extra_methods
