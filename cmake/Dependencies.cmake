find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Protobuf REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)

find_program(PROTOC protoc REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

# The googleapis common protos ship with Debian's grpc-gateway sources.
set(GOOGLEAPIS_PROTO_ROOT
  /usr/share/gocode/src/github.com/grpc-ecosystem/grpc-gateway/third_party/googleapis
  CACHE PATH "Include root of the googleapis .proto files")
if(NOT EXISTS ${GOOGLEAPIS_PROTO_ROOT}/google/rpc/status.proto)
  message(FATAL_ERROR "googleapis protos not found under ${GOOGLEAPIS_PROTO_ROOT}; run scripts/setup.sh")
endif()

# The C runtime of ROS interfaces (Debian's rosidl packages). Their CMake configurations expect
# ament, so the imported targets are declared here.
# Debian's generators run on Debian's interpreter; another python3 on PATH lacks their modules.
set(ROSIDL_PYTHON /usr/bin/python3 CACHE FILEPATH "Interpreter with rosidl_parser, rosidl_adapter and empy")
find_path(ROSIDL_RUNTIME_C_INCLUDE rosidl_runtime_c/string.h PATH_SUFFIXES rosidl_runtime_c REQUIRED)
find_path(ROSIDL_TYPESUPPORT_INTERFACE_INCLUDE rosidl_typesupport_interface/macros.h
  PATH_SUFFIXES rosidl_typesupport_interface REQUIRED)
find_path(ROSIDL_INTROSPECTION_C_INCLUDE rosidl_typesupport_introspection_c/message_introspection.h
  PATH_SUFFIXES rosidl_typesupport_introspection_c REQUIRED)
find_path(RCUTILS_INCLUDE rcutils/allocator.h PATH_SUFFIXES rcutils REQUIRED)
find_library(ROSIDL_RUNTIME_C_LIBRARY rosidl_runtime_c REQUIRED)
find_library(ROSIDL_INTROSPECTION_C_LIBRARY librosidl_typesupport_introspection_c.a REQUIRED)
find_library(RCUTILS_LIBRARY rcutils REQUIRED)

add_library(rosidl::rcutils UNKNOWN IMPORTED)
set_target_properties(rosidl::rcutils PROPERTIES
  IMPORTED_LOCATION ${RCUTILS_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${RCUTILS_INCLUDE})
add_library(rosidl::runtime_c UNKNOWN IMPORTED)
set_target_properties(rosidl::runtime_c PROPERTIES
  IMPORTED_LOCATION ${ROSIDL_RUNTIME_C_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES "${ROSIDL_RUNTIME_C_INCLUDE};${ROSIDL_TYPESUPPORT_INTERFACE_INCLUDE}"
  INTERFACE_LINK_LIBRARIES rosidl::rcutils)
add_library(rosidl::introspection_c STATIC IMPORTED)
set_target_properties(rosidl::introspection_c PROPERTIES
  IMPORTED_LOCATION ${ROSIDL_INTROSPECTION_C_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ROSIDL_INTROSPECTION_C_INCLUDE}
  INTERFACE_LINK_LIBRARIES rosidl::runtime_c)

# Cyclone DDS: the library our ROS 2 layer runs on (the tests find its idlc themselves).
find_package(CycloneDDS REQUIRED)

# Collection operators: RE2 for patterns that come from outside, ICU for Unicode case mapping and
# white space, nlohmann-json for reading error details back.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
find_package(nlohmann_json 3 REQUIRED)
