# CPack's post-build step of the Debian packages, on the files it made before
# it copies them out: the -dbgsym packages get their finishing
# (finish_dbgsym.sh).
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.ddeb$")
execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/finish_dbgsym.sh" ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
