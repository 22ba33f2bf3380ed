# Debian packages of the install components, made by `cpack --preset debian`
# (CPack's DEB generator) from a tree configured for /usr, where GNUInstallDirs
# gives the multiarch library folder: the runtime libraries, their development
# files, the tool and the Python modules, each with its copyright file and
# changelog, and -dbgsym packages of the split-off debug symbols.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "QARN_DEBIAN_PACKAGES needs CMAKE_INSTALL_PREFIX=/usr (cmake --preset debian), "
                      "not ${CMAKE_INSTALL_PREFIX}")
endif()
set(QARN_PACKAGE_CONTACT "qarnmessages developers <qarnmessages@example.org>" CACHE STRING
    "Maintainer field of the Debian packages, 'Name <address>'")
if(NOT QARN_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "QARN_PACKAGE_CONTACT must read 'Name <address>', not '${QARN_PACKAGE_CONTACT}'")
endif()
set(debian_dir "${PROJECT_SOURCE_DIR}/packaging/debian")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qarnmessages)
set(CPACK_PACKAGE_CONTACT "${QARN_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE qarnmessages)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps gives every ELF file's needs (libc6, libstdc++6,
# libprotobuf32, ...). The tool's libqarnmessages.so.1 lies in another
# component's staging folder: the build tree's copy lets dpkg-shlibdeps find
# it, and the component dependency pins its package to the same version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/library" "${PROJECT_BINARY_DIR}/chunked")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${debian_dir}/finish_packages.cmake")

# Only the components this configuration builds.
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET qarnmsg)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET qarn_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libqarnmessages${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqarnmessages-dev)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME qarnmsg)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qarnmessages)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION}: shared libraries
libqarnmessages holds the generated message classes of the four schema files;
libqarnmessages_chunked reads and writes records of any size as chunks.")
# The shlibs file lets packages built against the libraries depend on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs from dpkg's trigger. Naming a postinst and postrm that do not
# exist keeps CPack from writing its own, which would call ldconfig directly.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${debian_dir}/runtime/triggers" "${debian_dir}/runtime/none/postinst" "${debian_dir}/runtime/none/postrm")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libprotobuf-dev (>= 3.21), protobuf-compiler (>= 3.21)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "${PROJECT_DESCRIPTION}: development files
Headers, schema files, static library, CMake package, pkg-config files,
descriptor set and the protoc plugin protoc-gen-fatal_checks.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "${PROJECT_DESCRIPTION}: the qarnmsg tool
qarnmsg reads, writes, checks and explains the library's record files.")
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, python3-protobuf (>= 3.21), python3-numpy")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "${PROJECT_DESCRIPTION}: Python modules
The generated modules of the four schema files and the chunked-record module,
with their type stubs.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA "${debian_dir}/python/postinst" "${debian_dir}/python/prerm")

# Every package carries the copyright file, the changelog and lintian's
# overrides, the runtime package's with its run path.
set(changelog "${PROJECT_BINARY_DIR}/debian/changelog.Debian")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/debian")
add_custom_command(
  OUTPUT "${changelog}.gz"
  COMMAND bash "${debian_dir}/changelog_from_markdown.sh" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
          "${CPACK_DEBIAN_PACKAGE_SOURCE}" "${CPACK_DEBIAN_PACKAGE_RELEASE}" "${QARN_PACKAGE_CONTACT}" "${changelog}"
  COMMAND gzip -9nf "${changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${debian_dir}/changelog_from_markdown.sh"
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(qarn_debian_changelog ALL DEPENDS "${changelog}.gz")
file(READ "${debian_dir}/lintian-overrides" common_overrides)
file(READ "${debian_dir}/runtime/lintian-overrides" runtime_overrides)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  install(FILES "${debian_dir}/copyright" "${changelog}.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}" COMPONENT ${component})
  set(overrides "${PROJECT_BINARY_DIR}/debian/lintian-overrides/${package}")
  if(component STREQUAL "runtime")
    file(CONFIGURE OUTPUT "${overrides}" CONTENT "${common_overrides}${runtime_overrides}" @ONLY)
  else()
    file(CONFIGURE OUTPUT "${overrides}" CONTENT "${common_overrides}" @ONLY)
  endif()
  install(FILES "${overrides}" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" COMPONENT ${component})
endforeach()

include(CPack)
