#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: packages already present are skipped, and the package lists are
# refreshed at most once per run and only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config
  # gRPC and protobuf
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  # googleapis protos (annotations, http, rpc status and code)
  golang-github-grpc-ecosystem-grpc-gateway-dev
  # configuration, metadata and journal
  libyaml-cpp-dev nlohmann-json3-dev libsystemd-dev
  # DDS and the ROS C representation of interfaces
  cyclonedds-dev cyclonedds-tools
  rosidl-generator-c-cpp librosidl-runtime-c-cpp-dev
  librosidl-typesupport-introspection-c-cpp-dev librcutils-dev python3-rosidl
  # the rosidl generators expand their templates with empy, which python3-rosidl does not pull in
  python3-empy python3-lark
  # the ORM records' generator reads descriptor sets with Debian's interpreter
  python3-protobuf
  # tests: the ORM records run on a real database server that the tests start themselves
  mariadb-server libmariadb-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind openssl
  # TLS: reading CA bundles
  libssl-dev
  # collection operators: patterns from outside, Unicode case mapping and white space
  libre2-dev libicu-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
