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

# The prefix is found from the .pc file's own place, so that an install under
# any --prefix gives a working file.
file(RELATIVE_PATH QARN_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" QARN_PC_TO_PREFIX "${QARN_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/qarnmessages.pc.in"
               "${PROJECT_BINARY_DIR}/qarnmessages.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/qarnmessages.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT development)
if(QARN_BUILD_STATIC)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/qarnmessages_static.pc.in"
                 "${PROJECT_BINARY_DIR}/qarnmessages_static.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/qarnmessages_static.pc"
          DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
          COMPONENT development)
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/qarnmessages_chunked.pc.in"
               "${PROJECT_BINARY_DIR}/qarnmessages_chunked.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/qarnmessages_chunked.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT development)
# A parent project owns its CPack setup.
if(PROJECT_IS_TOP_LEVEL AND QARN_DEBIAN_PACKAGES)
  include(DebianPackages)
endif()
