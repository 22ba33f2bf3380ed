# CMake package and pkg-config file for consumers of the installed library.
include(CMakePackageConfigHelpers)

set(QARN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/qarnmessages")
set(QARN_INSTALL_DESCRIPTOR_SET "${QARN_INSTALL_DATADIR}/qarnmessages.binpb")

install(EXPORT qarnmessagesTargets
  NAMESPACE qarnmessages::
  DESTINATION "${QARN_INSTALL_CMAKEDIR}"
  COMPONENT development)

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/qarnmessagesConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/qarnmessagesConfig.cmake"
  INSTALL_DESTINATION "${QARN_INSTALL_CMAKEDIR}"
  PATH_VARS QARN_INSTALL_INCLUDEDIR QARN_INSTALL_DESCRIPTOR_SET)
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/qarnmessagesConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/qarnmessagesConfig.cmake"
  "${PROJECT_BINARY_DIR}/qarnmessagesConfigVersion.cmake"
  DESTINATION "${QARN_INSTALL_CMAKEDIR}"
  COMPONENT development)

# The prefix is found from the .pc files' own place, so that an install under
# any --prefix gives working files; that needs a libdir under the prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR must be relative to the prefix (the pkg-config files find "
                      "their prefix from their own place), not ${CMAKE_INSTALL_LIBDIR}")
endif()
cmake_path(SET QARN_PC_TO_PREFIX ".")
cmake_path(RELATIVE_PATH QARN_PC_TO_PREFIX BASE_DIRECTORY "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
string(REGEX REPLACE "/\\.?$" "" QARN_PC_TO_PREFIX "${QARN_PC_TO_PREFIX}")

# Each library's .pc, and with QARN_BUILD_STATIC a -static one beside it that
# names the archive itself: -l would find the shared library first.
set(pc_variants shared)
if(QARN_BUILD_STATIC)
  list(APPEND pc_variants static)
endif()
foreach(variant IN LISTS pc_variants)
  foreach(library IN ITEMS qarnmessages qarnmessages_chunked)
    if(variant STREQUAL "static")
      set(QARN_PC_SUFFIX "-static")
      set(QARN_PC_LIBS "\${libdir}/lib${library}.a")
    else()
      set(QARN_PC_SUFFIX "")
      set(QARN_PC_LIBS "-L\${libdir} -l${library}")
    endif()
    set(pc_file "${PROJECT_BINARY_DIR}/pkgconfig/${library}${QARN_PC_SUFFIX}.pc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/${library}.pc.in" "${pc_file}" @ONLY)
    install(FILES "${pc_file}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)
  endforeach()
endforeach()
# A parent project owns its CPack setup.
if(PROJECT_IS_TOP_LEVEL AND QARN_DEBIAN_PACKAGES)
  include(DebianPackages)
endif()
