# Installs the shared library, its header, the C++ core and its header, the tool, a CMake
# package (find_package(Mirvane) gives Mirvane::mirvane and Mirvane::codec) and a pkg-config
# file for the C library. Each file belongs to one component, the way Debian splits a library
# into packages: "runtime" (the shared library a host loads), "development" (what building
# against it takes) and "tool" (the mirvane program).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(mirvane PROPERTIES PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/mirvane.h)
install(TARGETS mirvane EXPORT MirvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The C++ core is a static library that needs the iconv it was built with: the C library's,
# which the package finds again, or GNU libiconv, installed beside it.
install(TARGETS mirvane_codec EXPORT MirvaneTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(MIRVANE_USE_GNU_LIBICONV)
  install(TARGETS mirvane_gnu_libiconv EXPORT MirvaneTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
else()
  install(TARGETS mirvane_iconv EXPORT MirvaneTargets)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/mirvane/codec.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirvane COMPONENT development)
if(WIN32)
  install(FILES ${MIRVANE_DEF_FILE} RENAME mirvane.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
if(TARGET mirvane_tool)
  install(TARGETS mirvane_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Mirvane)
install(EXPORT MirvaneTargets NAMESPACE Mirvane:: DESTINATION ${package_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MirvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MirvaneConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MirvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MirvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/MirvaneConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)

if(NOT WIN32)
  file(RELATIVE_PATH MIRVANE_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/mirvane.pc.in ${PROJECT_BINARY_DIR}/mirvane.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/mirvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endif()
