# Warnings for our own code; generated code is compiled without them.
set(ARMCTL_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)

function(armctl_warnings target)
  target_compile_options(${target} PRIVATE ${ARMCTL_WARNING_FLAGS})
endfunction()

# For libraries that mix generated and own sources: warnings on the own ones only.
function(armctl_source_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${ARMCTL_WARNING_FLAGS}")
endfunction()
