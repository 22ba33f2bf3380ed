# Included by the find modules of the packages the library must not look for
# when it is a subproject.
message(FATAL_ERROR "the subproject looked for ${CMAKE_FIND_PACKAGE_NAME}, which the parent did not ask for")
