# Debian packages of the install components, made by `cpack -G DEB` in the
# build tree and installed to /usr: the runtime library, its development
# files, the tool and the Python modules, each depending on Debian's protobuf
# packages.
set(QARN_PACKAGE_CONTACT "qarnmessages developers" CACHE STRING
    "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qarnmessages)
set(CPACK_PACKAGE_CONTACT "${QARN_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Only the components this configuration builds.
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET qarnmsg)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET qarnmessages_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(runtime_package "libqarnmessages${PROJECT_VERSION_MAJOR}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${runtime_package}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION}: shared library")
# dpkg-shlibdeps reads the library's needs (libprotobuf32, libstdc++6, ...);
# the shlibs file lets packages built against it depend on this package.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqarnmessages-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libprotobuf-dev (>= 3.21), protobuf-compiler (>= 3.21)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "${PROJECT_DESCRIPTION}: headers, schemas, CMake package and pkg-config file")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME qarnmsg)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "Reads, writes, checks and explains qarnmessages record files")
# No dpkg-shlibdeps here: it cannot see libqarnmessages.so.1, which lies in
# another component's staging folder. libprotobuf32 is the tool's one direct
# need beyond those of the runtime package, which it depends on exactly.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libprotobuf32 (>= 3.21.12)")
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qarnmessages)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, python3-protobuf (>= 3.21)")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "${PROJECT_DESCRIPTION}: Python modules with type stubs")

include(CPack)
