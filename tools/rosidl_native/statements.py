"""Statement bodies of the conversions and of the test samples, one field at a time."""

from model import PRIMITIVES, escaped_bytes


def to_c(field):
    """Statements copying native member `msg.<member>` into C member `dst-><name>`."""
    f, c, m = field, 'dst->' + field.name, 'msg.' + field.member
    if f.category == 'basic':
        return ['%s = %s;' % (c, m)]
    if f.category == 'string':
        return ['::primitives::StringAsCStruct(&%s, %s);' % (c, m)]
    if f.category == 'message':
        return ['%s::ToC(&%s, %s);' % (f.nested_type_support(), c, m)]
    if f.category == 'array':
        if f.element == 'basic':
            return ['::primitives::ArrayToC(%s, %s);' % (c, m)]
        if f.element == 'string':
            inner = '::primitives::StringAsCStruct(&%s[i], %s[i]);' % (c, m)
        else:
            inner = '%s::ToC(&%s[i], %s[i]);' % (f.nested_type_support(), c, m)
        return ['for (size_t i = 0; i < %d; ++i) %s' % (f.size, inner)]
    # sequence
    if f.element == 'basic':
        return ['::primitives::%s__Sequence_to_C(&%s, %s);' % (f.primitive()[3], c, m)]
    if f.element == 'string':
        return ['::primitives::String__Sequence_to_C(&%s, %s);' % (c, m)]
    return ['%s(&%s, %s);' % (f.nested_sequence_converter('C'), c, m)]


def to_native(field):
    """Statements copying C member `src-><name>` into native member `msg.<member>`."""
    f, c, m = field, 'src->' + field.name, 'msg.' + field.member
    if f.category == 'basic':
        if f.value_type.typename == 'char':
            return ['%s = static_cast<char>(%s);' % (m, c)]
        return ['%s = %s;' % (m, c)]
    if f.category == 'string':
        return ['::primitives::StringAsNativeStruct(%s, &%s);' % (m, c)]
    if f.category == 'message':
        return ['%s::ToNative(%s, &%s);' % (f.nested_type_support(), m, c)]
    if f.category == 'array':
        if f.element == 'basic':
            return ['::primitives::ArrayToNative(%s, %s);' % (m, c)]
        if f.element == 'string':
            inner = '::primitives::StringAsNativeStruct(%s[i], &%s[i]);' % (m, c)
        else:
            inner = '%s::ToNative(%s[i], &%s[i]);' % (f.nested_type_support(), m, c)
        return ['for (size_t i = 0; i < %d; ++i) %s' % (f.size, inner)]
    if f.element == 'basic':
        return ['::primitives::%s__Sequence_to_Native(%s, &%s);' % (f.primitive()[3], m, c)]
    if f.element == 'string':
        return ['::primitives::String__Sequence_to_Native(%s, &%s);' % (m, c)]
    return ['%s(%s, &%s);' % (f.nested_sequence_converter('Native'), m, c)]


# --- test samples
#
# Every field gets a value per variant: 0 the largest values, strings with embedded zero bytes and
# empty sequences; 1 the lowest values, long strings and sequences of one; 2 values that differ
# from field to field (so that swapped fields show) and sequences of three. Elements of arrays and
# sequences cycle through the variants. The same values are written into the native record and,
# through the C library's own routines, into the C struct.

SEQUENCE_LENGTHS = (0, 1, 3)


def basic_sample(typename, variant, index):
    native = PRIMITIVES[typename][0]
    if typename == 'boolean':
        return 'true' if variant < 2 else ('true' if index % 2 == 0 else 'false')
    limits = 'std::numeric_limits<%s>::' % native
    if variant == 0:
        return limits + 'max()'
    if variant == 1:
        return limits + 'lowest()'
    if typename in ('float', 'double', 'long double'):
        suffix = {'float': 'f', 'double': '', 'long double': 'L'}[typename]
        return '%d.25%s' % (index + 1, suffix)
    return 'static_cast<%s>(%d)' % (native, (index * 7 + 3) % 100 + 1)


def string_sample(variant, index, bound):
    if variant == 0:
        data = bytes([0, ord('a') + index % 26, 0, ord('z')])
    elif variant == 1:
        data = (('long text %d ' % index) * 6).encode()
    else:
        data = ('s%d-mixed' % index).encode()
    if bound is not None:
        data = data[:bound]
    text, n = escaped_bytes(data)
    return text, n


def sequence_length(field, variant):
    n = SEQUENCE_LENGTHS[variant]
    if field.bound is not None:
        n = min(n, field.bound)
    return n


def _element_variant(variant, k):
    return (variant + k) % 3


def fill_native(field, index):
    """Statements filling `msg.<member>` for variant `v` (a runtime value 0..2)."""
    f, m = field, 'msg.' + field.member
    lines = ['switch (v) {']
    for variant in range(3):
        lines.append('  case %d:' % variant)
        lines += ['    ' + s for s in _fill_native_variant(f, m, variant, index)]
        lines.append('    break;')
    lines.append('}')
    return lines


def _native_value(f, variant, index):
    if f.element == 'basic':
        return basic_sample(f.value_type.typename, variant, index)
    text, n = string_sample(variant, index, f.string_bound)
    return 'std::string("%s", %d)' % (text, n)


def _fill_native_variant(f, m, variant, index):
    if f.category in ('basic', 'string'):
        return ['%s = %s;' % (m, _native_value(f, variant, index))]
    if f.category == 'message':
        return ['FillNative(%s, %d);' % (m, variant)]
    count = f.size if f.category == 'array' else sequence_length(f, variant)
    lines = []
    if f.category == 'sequence':
        lines.append('%s.assign(%d, {});' % (m, count))
    for k in range(count):
        ev = _element_variant(variant, k)
        if f.element == 'message':
            lines.append('FillNative(%s[%d], %d);' % (m, k, ev))
        else:
            lines.append('%s[%d] = %s;' % (m, k, _native_value(f, ev, index + k)))
    return lines


def fill_c(field, index):
    """Statements filling C member `msg-><name>` with the values of fill_native."""
    f, c = field, 'msg->' + field.name
    lines = ['switch (v) {']
    for variant in range(3):
        lines.append('  case %d:' % variant)
        lines += ['    ' + s for s in _fill_c_variant(f, c, variant, index)]
        lines.append('    break;')
    lines.append('}')
    return lines


def _assign_c(f, target, variant, index):
    if f.element == 'basic':
        return '%s = static_cast<%s>(%s);' % (target, f.element_c_type(), basic_sample(
            f.value_type.typename, variant, index))
    text, n = string_sample(variant, index, f.string_bound)
    return 'AssignC(&%s, std::string("%s", %d));' % (target, text, n)


def _fill_c_variant(f, c, variant, index):
    if f.category in ('basic', 'string'):
        return [_assign_c(f, c, variant, index)]
    if f.category == 'message':
        return ['FillC(&%s, %d);' % (c, variant)]
    lines = []
    if f.category == 'array':
        count = f.size
        item = c + '[%d]'
    else:
        count = sequence_length(f, variant)
        seq = f.c_sequence_type()
        lines.append('%s__fini(&%s);' % (seq, c))
        lines.append('if (!%s__init(&%s, %d)) std::abort();' % (seq, c, count))
        item = c + '.data[%d]'
    for k in range(count):
        ev = _element_variant(variant, k)
        if f.element == 'message':
            lines.append('FillC(&%s, %d);' % (item % k, ev))
        else:
            lines.append(_assign_c(f, item % k, ev, index + k))
    return lines
