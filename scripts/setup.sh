#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with; with --tests, also those that only
# the tests need (scripts/test.sh passes it, scripts/demo.sh does not).
# Idempotent: packages already present are skipped, and the package lists are
# refreshed at most once per run and only when something is missing.
set -euo pipefail

with_tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=1 ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
  esac
done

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
  cyclonedds-dev
  rosidl-generator-c-cpp librosidl-runtime-c-cpp-dev
  librosidl-typesupport-introspection-c-cpp-dev librcutils-dev python3-rosidl
  # the rosidl generators expand their templates with empy, which python3-rosidl does not pull in
  python3-empy python3-lark
  # the ORM records' generator reads descriptor sets with Debian's interpreter
  python3-protobuf
  # TLS: reading CA bundles; the openssl command makes the demo's test CA
  libssl-dev openssl
  # collection operators: patterns from outside, Unicode case mapping and white space
  libre2-dev libicu-dev
)

TEST_PACKAGES=(
  # the ORM records run on a real database server that the tests start themselves
  mariadb-server libmariadb-dev
  # tests and benchmarks; idlc builds the DDS tests' independent peers
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind cyclonedds-tools
)

if [ "$with_tests" -eq 1 ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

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
