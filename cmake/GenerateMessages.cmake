# Runs protoc on the four schema files at the repository root.
#
# qarn_generate_messages(<sources-var> <headers-var>
#                        OUTPUT_DIR <dir> [WITHOUT_FATAL_CHECKS])
#
# The fatal-checks plugin writes the C++ generator's output with the checks
# filled into its insertion points. WITHOUT_FATAL_CHECKS gives the stock
# generator output, for measuring what the plugin costs.
set(QARN_SCHEMA_FILES vector.proto spatial.proto meta.proto concept.proto)

function(qarn_generate_messages sources_var headers_var)
  cmake_parse_arguments(GEN "WITHOUT_FATAL_CHECKS" "OUTPUT_DIR" "" ${ARGN})
  set(schema_dir "${PROJECT_SOURCE_DIR}")
  if(GEN_WITHOUT_FATAL_CHECKS)
    set(generator_args "--cpp_out=${GEN_OUTPUT_DIR}")
    set(plugin_deps)
  else()
    set(generator_args
        "--plugin=protoc-gen-fatal_checks=$<TARGET_FILE:protoc-gen-fatal_checks>"
        "--fatal_checks_out=${GEN_OUTPUT_DIR}")
    set(plugin_deps protoc-gen-fatal_checks)
  endif()

  set(sources)
  set(headers)
  set(schema_paths)
  foreach(schema IN LISTS QARN_SCHEMA_FILES)
    get_filename_component(stem "${schema}" NAME_WE)
    list(APPEND sources "${GEN_OUTPUT_DIR}/${stem}.pb.cc")
    list(APPEND headers "${GEN_OUTPUT_DIR}/${stem}.pb.h")
    list(APPEND schema_paths "${schema_dir}/${schema}")
  endforeach()

  add_custom_command(
    OUTPUT ${sources} ${headers}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${GEN_OUTPUT_DIR}"
    COMMAND protobuf::protoc
            "-I${schema_dir}"
            ${generator_args}
            ${QARN_SCHEMA_FILES}
    DEPENDS ${schema_paths} protobuf::protoc ${plugin_deps}
    WORKING_DIRECTORY "${schema_dir}"
    COMMENT "Generating C++ message classes in ${GEN_OUTPUT_DIR}"
    VERBATIM)

  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${headers_var} ${headers} PARENT_SCOPE)
endfunction()

# qarn_generate_python(<modules-var> <stubs-var> OUTPUT_DIR <dir>): the same
# schema files as flat Python modules (vector_pb2.py, ...), with their type
# stubs from protoc-gen-mypy as stub-only packages (vector_pb2-stubs/
# __init__.pyi): in a folder on sys.path mypy skips a .pyi beside a module,
# but reads these. The modules import each other by bare names, as the
# schemas register, so the folder itself goes on sys.path.
function(qarn_generate_python modules_var stubs_var)
  cmake_parse_arguments(GEN "" "OUTPUT_DIR" "" ${ARGN})
  find_program(QARN_PROTOC_GEN_MYPY protoc-gen-mypy)
  if(NOT QARN_PROTOC_GEN_MYPY)
    message(FATAL_ERROR "protoc-gen-mypy not found: install Debian's mypy-protobuf "
                        "(scripts/install-deps.sh does), or configure with -DQARN_BUILD_PYTHON=OFF")
  endif()
  set(stub_out "${CMAKE_CURRENT_BINARY_DIR}/mypy_out")
  set(modules)
  set(stubs)
  set(schema_paths)
  set(place_stubs)
  foreach(schema IN LISTS QARN_SCHEMA_FILES)
    get_filename_component(stem "${schema}" NAME_WE)
    set(stub "${GEN_OUTPUT_DIR}/${stem}_pb2-stubs/__init__.pyi")
    list(APPEND modules "${GEN_OUTPUT_DIR}/${stem}_pb2.py")
    list(APPEND stubs "${stub}")
    list(APPEND schema_paths "${PROJECT_SOURCE_DIR}/${schema}")
    list(APPEND place_stubs COMMAND ${CMAKE_COMMAND} -E copy "${stub_out}/${stem}_pb2.pyi" "${stub}")
  endforeach()
  add_custom_command(
    OUTPUT ${modules} ${stubs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${GEN_OUTPUT_DIR}" "${stub_out}"
    COMMAND protobuf::protoc "-I${PROJECT_SOURCE_DIR}" "--python_out=${GEN_OUTPUT_DIR}"
            "--plugin=protoc-gen-mypy=${QARN_PROTOC_GEN_MYPY}" "--mypy_out=quiet:${stub_out}"
            ${QARN_SCHEMA_FILES}
    ${place_stubs}
    DEPENDS ${schema_paths} protobuf::protoc "${QARN_PROTOC_GEN_MYPY}"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Generating Python modules and stubs in ${GEN_OUTPUT_DIR}"
    VERBATIM)
  set(${modules_var} ${modules} PARENT_SCOPE)
  set(${stubs_var} ${stubs} PARENT_SCOPE)
endfunction()

# qarn_generate_descriptor_set(<target> OUTPUT <file>): the four schema files
# with their imports and source info as one FileDescriptorSet, for tools that
# read the records without the sources (protoc --descriptor_set_in, buf).
function(qarn_generate_descriptor_set target)
  cmake_parse_arguments(GEN "" "OUTPUT" "" ${ARGN})
  list(TRANSFORM QARN_SCHEMA_FILES PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE schema_paths)
  add_custom_command(
    OUTPUT "${GEN_OUTPUT}"
    COMMAND protobuf::protoc "-I${PROJECT_SOURCE_DIR}" --include_imports --include_source_info
            "--descriptor_set_out=${GEN_OUTPUT}" ${QARN_SCHEMA_FILES}
    DEPENDS ${schema_paths} protobuf::protoc
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Writing the descriptor set ${GEN_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${GEN_OUTPUT}")
endfunction()
