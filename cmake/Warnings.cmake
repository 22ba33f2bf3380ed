# Warnings for the project's own code; generated code is left as protoc wrote it.
# With QARN_WERROR they are errors, but for gcc's maybe-uninitialized: under
# the sanitizers gcc 12 reports it inside libstdc++'s <regex>, in no code of ours.
function(qarn_enable_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                           $<$<BOOL:${QARN_WERROR}>:-Werror>
                                           $<$<AND:$<BOOL:${QARN_WERROR}>,$<CXX_COMPILER_ID:GNU>>:-Wno-error=maybe-uninitialized>)
endfunction()
