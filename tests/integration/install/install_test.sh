#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the configuration check that the README
# documents, which starts the installed server the way its systemd unit does (the unit's environment
# file and nothing else, then its command line, from /). The unit must name the installed executable,
# the example files must be installed, the hardware-identity stand-in must not be, and a bad value in
# the unit's environment file must fail the check.
# Usage: install_test.sh CMAKE BUILD_DIR STANDIN_LIBRARY MAKE_TEST_CERTS README
set -euo pipefail
cmake=$1 build=$2 standin=$3 make_certs=$4 readme=$5

tmp=$(mktemp -d "${TMPDIR:-/tmp}/armctl-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
[ -d "$prefix" ] || { echo "FAIL: cmake --install installed nothing" >&2; exit 1; }
echo "installed:"; (cd "$prefix" && find . -type f | sort)

[ -x "$prefix/bin/arm_control_server" ] || fail "no executable $prefix/bin/arm_control_server"
for f in config.example.yaml envs-config.example.yaml; do
  [ -f "$prefix/share/armctl/$f" ] || fail "no example file share/armctl/$f"
done
if [ -n "$(find "$prefix" -name 'libvarnel-hardware*')" ]; then
  fail "the hardware-identity stand-in was installed; a robot has the real library"
fi
unit=$prefix/lib/systemd/system/arm-control-server.service
[ -f "$unit" ] || { fail "no unit $unit"; exit 1; }
cat "$unit"

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
env_file=$(sed -n 's/^EnvironmentFile=-//p' "$unit")
read -r -a cmd <<<"$exec_start"
[ "${cmd[*]}" = "$prefix/bin/arm_control_server -c $prefix/etc/armctl/config.yaml" ] ||
  fail "ExecStart names other files: $exec_start"
[ "$env_file" = "$prefix/etc/default/arm-control-server" ] || fail "EnvironmentFile is not optional or elsewhere: $env_file"
grep -qx 'Restart=always' "$unit" || fail "the unit does not restart the server"
grep -q '^RestartSec=' "$unit" || fail "the unit restarts without a pause"
[ "$failed" -eq 0 ] || exit 1

# The robot's own files where the unit looks for them, made from the installed examples; a CA and the
# stand-in library for what a robot has of its own.
mkdir -p "$(dirname "${cmd[2]}")" "$(dirname "$env_file")"
cp "$prefix/share/armctl/config.example.yaml" "${cmd[2]}"
bash "$make_certs" "$tmp/certs" >/dev/null
cat >"$env_file" <<END
ARMCTL_ENV_CONFIG=$prefix/share/armctl/envs-config.example.yaml
ARMCTL_ENV_CONFIG_FALLBACK=$tmp/no-fallback.yaml
ARMCTL_CA_FILE=$tmp/certs/ca.pem
ARMCTL_HARDWARE_LIB=$standin
ARMCTL_HARDWARE_UUID=0123456789abcdef0123456789abcdef
END
# A sanitizer build needs its options, which the check's clean environment would drop.
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then echo "$name=${!name}" >>"$env_file"; fi
done

# The README's check, with the installed paths for the robot's.
check=$(grep -m1 "^sudo env -i sh -c '.*ARMCTL_CONFIG_CHECK=1" "$readme") ||
  { echo "FAIL: $readme shows no configuration check that reads the unit's environment file" >&2; exit 1; }
check=${check#sudo }
check=${check//\/etc\/default\/arm-control-server/$env_file}
check=${check//\/usr\/bin\/arm_control_server/${cmd[0]}}
check=${check//\/etc\/armctl\/config.yaml/${cmd[2]}}
echo "check: $check"

run_check() {
  status=0
  bash -c "$check" >"$tmp/out" 2>"$tmp/err" || status=$?
  cat "$tmp/err"
}

run_check
[ "$status" -eq 0 ] || fail "the installed server's configuration check ended with status $status"
grep -q "\[INFO\] Use config file ${cmd[2]} " "$tmp/err" || fail "the run file of the unit was not read"
grep -q "tunnel.example.test:443" "$tmp/err" || fail "the installed environment file was not read"

# A value in the unit's environment file that stops the service fails the check too.
echo "ROS_DOMAIN_ID=300" >>"$env_file"
run_check
[ "$status" -eq 1 ] || fail "a ROS_DOMAIN_ID of 300 in the unit's environment file: the check ended with status $status"
grep -q 'config check: ROS_DOMAIN_ID="300" is above 232' "$tmp/err" ||
  fail "the check did not name the unit's ROS_DOMAIN_ID"
exit "$failed"
