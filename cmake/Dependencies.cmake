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
