# What `cmake --install` puts on a robot: the server, the example run and environment files, and the
# systemd unit. The hardware-identity stand-in stays in the build tree: a robot has the real library.
include(GNUInstallDirs)

set(ARMCTL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Folder of the systemd unit, relative to the install prefix or absolute (systemd reads both /usr/lib/systemd/system and /usr/local/lib/systemd/system)")

install(TARGETS arm_control_server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/conf/config.example.yaml ${PROJECT_SOURCE_DIR}/conf/envs-config.example.yaml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})

# The unit is written when installing, not when configuring, so that its paths follow the prefix
# that the files go to, also one given to `cmake --install --prefix`.
install(CODE "
  set(ARMCTL_UNIT_TEMPLATE \"${PROJECT_SOURCE_DIR}/conf/arm-control-server.service.in\")
  set(ARMCTL_UNIT_OUTPUT \"${PROJECT_BINARY_DIR}/arm-control-server.service\")
  set(ARMCTL_UNIT_DIR \"${ARMCTL_SYSTEMD_UNIT_DIR}\")
  set(ARMCTL_UNIT_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(ARMCTL_UNIT_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
  set(ARMCTL_UNIT_PROJECT \"${PROJECT_NAME}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallUnit.cmake\")
")
