# Installs the files a RECORD lists into the site folder that python3 searches
# under the prefix being installed to. Run at install time, so that one build
# tree installs right under /usr (the Debian packages), /usr/local (the
# default) or any --prefix.
#
# Set before it: QARN_PYTHON_FOLDER (the build tree's site folder),
# QARN_PYTHON_RECORD (its RECORD, relative to it), QARN_PYTHON_SITE_DIRS (the
# interpreter's site folders), QARN_PYTHON_PREFIX_SCHEME_DIR (its folder
# relative to any other prefix) and QARN_INSTALL_PYTHONDIR (empty, or the
# folder to use instead).
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(QARN_INSTALL_PYTHONDIR)
  set(site_dir "${QARN_INSTALL_PYTHONDIR}")
else()
  # The first site folder in lib/ under the prefix: /usr/local/lib/... also
  # lies under /usr, but is /usr/local's.
  set(site_dir)
  foreach(candidate IN LISTS QARN_PYTHON_SITE_DIRS)
    string(FIND "${candidate}" "${prefix}/lib/" at)
    if(at EQUAL 0)
      file(RELATIVE_PATH site_dir "${prefix}" "${candidate}")
      break()
    endif()
  endforeach()
  if(NOT site_dir)
    set(site_dir "${QARN_PYTHON_PREFIX_SCHEME_DIR}")
    message(STATUS "python3 does not search ${prefix}: put ${prefix}/${site_dir} on PYTHONPATH")
  endif()
endif()
if(NOT IS_ABSOLUTE "${site_dir}")
  set(site_dir "${prefix}/${site_dir}")
endif()

file(STRINGS "${QARN_PYTHON_FOLDER}/${QARN_PYTHON_RECORD}" record)
foreach(line IN LISTS record)
  string(REGEX REPLACE ",.*" "" name "${line}")
  cmake_path(GET name PARENT_PATH subdir)
  set(destination "${site_dir}")
  if(subdir)
    string(APPEND destination "/${subdir}")
  endif()
  file(INSTALL "${QARN_PYTHON_FOLDER}/${name}" DESTINATION "${destination}")
endforeach()
