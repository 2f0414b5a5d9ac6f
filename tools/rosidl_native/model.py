"""What the templates need to know of an interface file: names, types and defaults.

One naming scheme serves every package:
- native records live in the namespace "<package>_<kind>" (varnel_protocol_msg, geometry_msgs_msg,
  varnel_protocol_action) and bear the interface name (TrashInfo, JogMove_Request);
- a record's member is the field name split at underscores, each piece starting upper case
  (mainaxis_type -> MainaxisType), except goal_id of the action wrappers, which is GoalID;
- the type support of X is XTypeSupport, the sequence converters X__Sequence_to_C and
  X__Sequence_to_Native (messages of kind msg only), and the constructor NewX;
- the native header of an interface file is "<package>/native/<kind>/<snake_name>.h".
"""

from ast import literal_eval
import math

from rosidl_generator_c import idl_structure_type_to_c_include_prefix
from rosidl_parser.definition import (
    AbstractGenericString, AbstractNestedType, AbstractSequence, AbstractString, AbstractWString,
    Action, Array, BasicType, BoundedSequence, BoundedString, EMPTY_STRUCTURE_REQUIRED_MEMBER_NAME,
    Message, NamespacedType, Service)

# IDL basic type -> (native C++ type, C element type, rosidl_runtime_c sequence infix,
#                    name of the primitive converters).
PRIMITIVES = {
    'boolean': ('bool', 'bool', 'boolean', 'Bool'),
    'octet': ('uint8_t', 'uint8_t', 'octet', 'Byte'),
    'char': ('char', 'signed char', 'char', 'Char'),
    'float': ('float', 'float', 'float', 'Float32'),
    'double': ('double', 'double', 'double', 'Float64'),
    'long double': ('long double', 'long double', 'long_double', 'LongDouble'),
    'int8': ('int8_t', 'int8_t', 'int8', 'Int8'),
    'uint8': ('uint8_t', 'uint8_t', 'uint8', 'Uint8'),
    'int16': ('int16_t', 'int16_t', 'int16', 'Int16'),
    'uint16': ('uint16_t', 'uint16_t', 'uint16', 'Uint16'),
    'int32': ('int32_t', 'int32_t', 'int32', 'Int32'),
    'uint32': ('uint32_t', 'uint32_t', 'uint32', 'Uint32'),
    'int64': ('int64_t', 'int64_t', 'int64', 'Int64'),
    'uint64': ('uint64_t', 'uint64_t', 'uint64', 'Uint64'),
}

INTEGER_BITS = {'int8': 8, 'uint8': 8, 'octet': 8, 'char': 8, 'int16': 16, 'uint16': 16,
                'int32': 32, 'uint32': 32, 'int64': 64, 'uint64': 64}

# Methods of the records that a member name must not hide.
RESERVED_MEMBERS = {'Clone', 'CloneMsg', 'SetDefaults', 'GetTypeSupport', 'GetGoalID', 'SetGoalID',
                    'GetGoalDescription', 'SetGoalDescription', 'GetGoalAccepted', 'MakeZeroValued'}

WRAPPER_SUFFIXES = {
    '_FeedbackMessage': 'feedback_message',
    '_SendGoal_Request': 'send_goal_request',
    '_SendGoal_Response': 'send_goal_response',
    '_GetResult_Request': 'get_result_request',
    '_GetResult_Response': 'get_result_response',
}


class GeneratorError(Exception):
    pass


def member_name(field_name, wrapper):
    if wrapper and field_name == 'goal_id':
        return 'GoalID'
    return ''.join(p[:1].upper() + p[1:] for p in field_name.split('_'))


def namespace_of(nt):
    """C++ namespace of a NamespacedType, for example varnel_protocol_msg."""
    return '_'.join(nt.namespaces)


def qualified(nt):
    return '::%s::%s' % (namespace_of(nt), nt.name)


def c_typename(nt):
    return '__'.join(nt.namespaced_name())


def native_header(nt):
    """Native header that declares a NamespacedType."""
    prefix = idl_structure_type_to_c_include_prefix(nt)
    parts = prefix.split('/')
    return '/'.join([parts[0], 'native'] + parts[1:]) + '.h'


def c_header(nt, suffix):
    return idl_structure_type_to_c_include_prefix(nt, 'detail') + suffix


def check_supported(type_, where):
    if isinstance(type_, AbstractWString) or (
            isinstance(type_, AbstractNestedType) and isinstance(type_.value_type, AbstractWString)):
        raise GeneratorError('%s: wide strings are not supported' % where)
    if isinstance(type_, BasicType) and type_.typename == 'wchar':
        raise GeneratorError('%s: wchar is not supported' % where)
    if isinstance(type_, AbstractNestedType) and isinstance(type_.value_type, BasicType) and \
            type_.value_type.typename == 'wchar':
        raise GeneratorError('%s: wchar is not supported' % where)


class Field:
    """One member of a record.

    category: 'basic', 'string', 'message', 'array' or 'sequence'; element: for arrays and
    sequences the category of the element ('basic', 'string', 'message').
    """

    def __init__(self, member, wrapper):
        self.name = member.name
        self.member = member_name(member.name, wrapper)
        self.type = member.type
        type_ = member.type
        if isinstance(type_, AbstractNestedType):
            self.category = 'array' if isinstance(type_, Array) else 'sequence'
            self.value_type = type_.value_type
            self.size = type_.size if isinstance(type_, Array) else None
            self.bound = type_.maximum_size if isinstance(type_, BoundedSequence) else None
        else:
            self.category = None
            self.value_type = type_
            self.size = None
            self.bound = None
        vt = self.value_type
        if isinstance(vt, BasicType):
            self.element = 'basic'
        elif isinstance(vt, AbstractString):
            self.element = 'string'
        else:
            self.element = 'message'
        if self.category is None:
            self.category = self.element
        self.string_bound = vt.maximum_size if isinstance(vt, BoundedString) else None
        self.default = None
        if member.has_annotation('default'):
            self.default = member.get_annotation_value('default')['value']

    # --- types
    def element_native(self):
        vt = self.value_type
        if self.element == 'basic':
            return PRIMITIVES[vt.typename][0]
        if self.element == 'string':
            return 'std::string'
        return qualified(vt)

    def native_type(self):
        if self.category == 'array':
            return 'std::array<%s, %d>' % (self.element_native(), self.size)
        if self.category == 'sequence':
            return 'std::vector<%s>' % self.element_native()
        return self.element_native()

    def primitive(self):
        return PRIMITIVES[self.value_type.typename]

    def element_c_type(self):
        if self.element == 'basic':
            return self.primitive()[1]
        if self.element == 'string':
            return 'rosidl_runtime_c__String'
        return c_typename(self.value_type)

    def c_sequence_type(self):
        if self.element == 'basic':
            return 'rosidl_runtime_c__%s__Sequence' % self.primitive()[2]
        if self.element == 'string':
            return 'rosidl_runtime_c__String__Sequence'
        return c_typename(self.value_type) + '__Sequence'

    def nested_type_support(self):
        return '%s::%sTypeSupport' % ('::' + namespace_of(self.value_type), self.value_type.name)

    def nested_sequence_converter(self, direction):
        return '::%s::%s__Sequence_to_%s' % (namespace_of(self.value_type), self.value_type.name, direction)

    # --- defaults
    def zero_value(self):
        """An expression of the member's type with everything zero, false or empty, defaults
        ignored; None where value-initialisation gives that."""
        if self.element == 'message' and self.category == 'message':
            return '::types::ZeroValuedOf<%s>()' % self.element_native()
        if self.element == 'message' and self.category == 'array':
            return '::types::ZeroValuedArray<%s, %d>()' % (self.element_native(), self.size)
        return None

    def zero_initializer(self):
        """Member initialiser of the zero-valued constructor."""
        value = self.zero_value()
        return '%s{}' % self.member if value is None else '%s(%s)' % (self.member, value)

    def zero_assignment(self, record):
        """Statement giving `record`'s member its zero value."""
        value = self.zero_value()
        return '%s.%s = %s;' % (record, self.member, '{}' if value is None else value)

    def initializer(self):
        """The in-class initialiser that gives the member its default."""
        if self.default is None:
            if self.category in ('basic', 'array') and self.element == 'basic':
                return '{}'
            return ''
        if self.category == 'basic':
            return '{%s}' % literal(self.value_type.typename, self.default)
        if self.category == 'string':
            return '{%s}' % string_literal(self.default)
        values = literal_eval(self.default)
        if self.element == 'string':
            items = [string_literal(v) for v in values]
        else:
            items = [literal(self.value_type.typename, v) for v in values]
        if self.category == 'array':
            return '{%s}' % ', '.join(items)
        return '{%s}' % ', '.join(items) if items else ''


def literal(typename, value):
    """C++ literal of a basic value."""
    if typename == 'boolean':
        return 'true' if value else 'false'
    if typename in ('float', 'double', 'long double'):
        value = float(value)
        if math.isinf(value):
            text = 'std::numeric_limits<%s>::infinity()' % PRIMITIVES[typename][0]
            return ('-' + text) if value < 0 else text
        if math.isnan(value):
            return 'std::numeric_limits<%s>::quiet_NaN()' % PRIMITIVES[typename][0]
        text = repr(value)
        suffix = {'float': 'f', 'double': '', 'long double': 'L'}[typename]
        return text + suffix
    value = int(value)
    native = PRIMITIVES[typename][0]
    bits = INTEGER_BITS[typename]
    if value < 0 and value == -(1 << (bits - 1)):
        return 'std::numeric_limits<%s>::min()' % native
    if typename.startswith('uint') or typename == 'octet':
        return 'static_cast<%s>(%dULL)' % (native, value)
    return 'static_cast<%s>(%dLL)' % (native, value)


def escaped_bytes(value):
    """C++ string-literal body of the bytes of `value` and their count (zero bytes included)."""
    data = value.encode('utf-8') if isinstance(value, str) else bytes(value)
    out = []
    for b in data:
        c = chr(b)
        if c in ('\\', '"'):
            out.append('\\' + c)
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append('\\%03o' % b)
    return ''.join(out), len(data)


def string_literal(value):
    """A C++ std::string expression holding exactly the bytes of `value`."""
    text, n = escaped_bytes(value)
    return 'std::string("%s", %d)' % (text, n)


class Record:
    """A message type: a .msg, the request or response of a service, or one of the eight
    message types of an action."""

    def __init__(self, message, kind):
        st = message.structure
        self.nt = st.namespaced_type
        self.package = self.nt.namespaces[0]
        self.kind = kind
        self.name = self.nt.name
        self.namespace = namespace_of(self.nt)
        self.qualified = qualified(self.nt)
        self.c_type = c_typename(self.nt)
        self.full_name = '%s/%s/%s' % (self.package, kind, self.name)
        self.wrapper = None
        if kind == 'action':
            for suffix, role in WRAPPER_SUFFIXES.items():
                if self.name.endswith(suffix):
                    self.wrapper = role
        members = [m for m in st.members if m.name != EMPTY_STRUCTURE_REQUIRED_MEMBER_NAME]
        self.fields = [Field(m, self.wrapper is not None) for m in members]
        for f in self.fields:
            check_supported(f.type, '%s.%s' % (self.full_name, f.name))
            if f.member in RESERVED_MEMBERS:
                raise GeneratorError('%s.%s: member %s would hide a method' % (self.full_name, f.name, f.member))
        names = [f.member for f in self.fields]
        if len(set(names)) != len(names):
            raise GeneratorError('%s: two fields map to one member name' % self.full_name)
        # C++ forbids constructors in a class with a data member of the class's own name
        # (Bboxes.Bboxes), so such a record gets a zero-valued factory instead.
        self.self_named = self.name in names
        # Only a .msg type can be the type of a field, so only it can be a sequence element; the
        # converters of the other records would be compiled for nothing (a third of an action's
        # compile time).
        self.sequence_converters = kind == 'msg'
        self.constants = message.constants
        self.type_support = self.name + 'TypeSupport'

    def zero_initializers(self):
        if not self.fields:
            return ''
        return ' : ' + ', '.join(f.zero_initializer() for f in self.fields)

    def field(self, name):
        for f in self.fields:
            if f.name == name:
                return f
        raise GeneratorError('%s has no field %s' % (self.full_name, name))

    def nested_types(self):
        return [f.value_type for f in self.fields if f.element == 'message']


def constant_declaration(constant):
    type_ = constant.type
    if isinstance(type_, AbstractGenericString):
        text, n = escaped_bytes(constant.value)
        return 'static constexpr std::string_view %s{"%s", %d};' % (constant.name, text, n)
    native = PRIMITIVES[type_.typename][0]
    return 'static constexpr %s %s = %s;' % (native, constant.name, literal(type_.typename, constant.value))


class ServiceInfo:
    def __init__(self, service, kind):
        self.nt = service.namespaced_type
        self.package = self.nt.namespaces[0]
        self.kind = kind
        self.name = self.nt.name
        self.namespace = namespace_of(self.nt)
        self.full_name = '%s/%s/%s' % (self.package, kind, self.name)
        self.request = Record(service.request_message, kind)
        self.response = Record(service.response_message, kind)
        self.type_support = self.name + 'TypeSupport'
        self.c_name = c_typename(self.nt)


class ActionInfo:
    def __init__(self, action):
        self.nt = action.namespaced_type
        self.package = self.nt.namespaces[0]
        self.name = self.nt.name
        self.namespace = namespace_of(self.nt)
        self.full_name = '%s/action/%s' % (self.package, self.name)
        self.goal = Record(action.goal, 'action')
        self.result = Record(action.result, 'action')
        self.feedback = Record(action.feedback, 'action')
        self.feedback_message = Record(action.feedback_message, 'action')
        self.send_goal = ServiceInfo(action.send_goal_service, 'action')
        self.get_result = ServiceInfo(action.get_result_service, 'action')
        self.type_support = self.name + 'TypeSupport'
        self.c_name = c_typename(self.nt)

    def records(self):
        return [self.goal, self.result, self.feedback, self.feedback_message,
                self.send_goal.request, self.send_goal.response,
                self.get_result.request, self.get_result.response]


class InterfaceFile:
    """Everything declared by one .idl file of a package."""

    def __init__(self, package, interface_path, content):
        self.package = package
        self.kind = interface_path.parent.name
        self.stem = interface_path.stem
        from rosidl_pycommon import convert_camel_case_to_lower_case_underscore
        self.snake = convert_camel_case_to_lower_case_underscore(self.stem)
        self.records = []
        self.services = []
        self.actions = []
        for message in content.get_elements_of_type(Message):
            self.records.append(Record(message, self.kind))
        for service in content.get_elements_of_type(Service):
            info = ServiceInfo(service, self.kind)
            self.services.append(info)
            self.records += [info.request, info.response]
        for action in content.get_elements_of_type(Action):
            info = ActionInfo(action)
            self.actions.append(info)
            self.records += info.records()
            self.services += [info.send_goal, info.get_result]
        self.header = '%s/native/%s/%s.h' % (package, self.kind, self.snake)
        self.c_prefix = '%s/%s/detail/%s' % (package, self.kind, self.snake)

    def native_includes(self):
        own = {self.header}
        headers = set()
        for r in self.records:
            for nt in r.nested_types():
                h = native_header(nt)
                if h not in own:
                    headers.add(h)
        return sorted(headers)
