# Runs when installing (see Install.cmake): writes the systemd unit from its template with the
# absolute paths under the prefix installed to, by the rules of GNUInstallDirs (prefix /usr: the run
# file under /etc; /opt/<name>: under /etc/opt/<name>; any other prefix: under <prefix>/etc).
block()
  # GNUInstallDirs outside a project needs to be told the system.
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SIZEOF_VOID_P 8)
  set(CMAKE_INSTALL_BINDIR "${ARMCTL_UNIT_BINDIR}")
  set(CMAKE_INSTALL_SYSCONFDIR "${ARMCTL_UNIT_SYSCONFDIR}")
  include(GNUInstallDirs)
  GNUInstallDirs_get_absolute_install_dir(bindir CMAKE_INSTALL_BINDIR BINDIR)
  GNUInstallDirs_get_absolute_install_dir(sysconfdir CMAKE_INSTALL_SYSCONFDIR SYSCONFDIR)

  set(ARMCTL_UNIT_EXECUTABLE "${bindir}/arm_control_server")
  set(ARMCTL_UNIT_RUN_FILE "${sysconfdir}/${ARMCTL_UNIT_PROJECT}/config.yaml")
  set(ARMCTL_UNIT_ENVIRONMENT_FILE "${sysconfdir}/default/arm-control-server")
  configure_file("${ARMCTL_UNIT_TEMPLATE}" "${ARMCTL_UNIT_OUTPUT}" @ONLY)

  set(unit_dir "${ARMCTL_UNIT_DIR}")
  if(NOT IS_ABSOLUTE "${unit_dir}")
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/${unit_dir}")
  endif()
  file(INSTALL "${ARMCTL_UNIT_OUTPUT}" DESTINATION "${unit_dir}")
endblock()
