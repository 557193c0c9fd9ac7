# Release packages, made by `cpack` in a build tree from what MirvaneInstall installs, with the
# version in their names:
# - Windows: Mirvane-VERSION-win32.zip or -win64.zip, the installed tree under one folder:
#   bin/Mirvane.dll and the tool bin/mirvane.exe, lib/ (the import library Mirvane.dll.a,
#   mirvane.def, the C++ core and the GNU libiconv it links, the CMake package), include/ and
#   README.md.
# - Linux: Mirvane-VERSION-Linux-ARCH.tar.gz of the installed tree, and one .deb for each
#   component, named as Debian names a library's packages: libmirvaneSOVERSION (the shared
#   library under its soname), libmirvane-dev (headers, the library's link name, the C++ core,
#   the pkg-config and CMake files) and mirvane (the tool).
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT development)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT development)
endif()

set(CPACK_PACKAGE_NAME Mirvane)
set(CPACK_PACKAGE_CONTACT "Mirvane developers")  # the .deb packages' maintainer
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)  # as releases are; the build tree keeps the debugging information

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

  set(library_package libmirvane${PROJECT_VERSION_MAJOR})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${library_package})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # A shlibs file for the package holding the shared library (no other holds one), so that
  # packages built against the library depend on that package.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmirvane-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${library_package} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME mirvane)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION text)
  set(CPACK_COMPONENTS_ALL runtime development)
  if(TARGET mirvane_tool)
    list(APPEND CPACK_COMPONENTS_ALL tool)
  endif()
endif()
# One archive holds every component.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

include(CPack)
cpack_add_component(runtime DESCRIPTION "The shared library hosts load")
cpack_add_component(development DESCRIPTION "Headers, the C++ core and the files to build with")
cpack_add_component(tool DESCRIPTION "The mirvane command-line tool")
