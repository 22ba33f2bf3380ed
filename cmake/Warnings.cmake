# Warnings for the project's own code; generated code is left as protoc wrote it.
function(qarn_enable_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                           $<$<BOOL:${QARN_WERROR}>:-Werror>)
endfunction()
