# qarn_install_man_page(PAGE COMPONENT [MAKER]): installs the man page PAGE,
# kept in the sources or made by the build (by the target MAKER), compressed with gzip -9n as Debian wants
# it (no name or time stamp inside, so the bytes stay the same from build to
# build). man reads the compressed page under any prefix.
function(qarn_install_man_page page component)
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[1-9]$" section "${name}")
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/compressed_man/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${page}" "${copy}"
    COMMAND gzip -9nf "${copy}"
    DEPENDS "${page}"
    COMMENT "Compressing the man page ${name}"
    VERBATIM)
  add_custom_target(qarn_man_page_${name} ALL DEPENDS "${copy}.gz")
  # After the maker: a Makefile build would otherwise make the page twice at once.
  if(ARGC GREATER 2)
    add_dependencies(qarn_man_page_${name} ${ARGV2})
  endif()
  install(FILES "${copy}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT ${component})
endfunction()
