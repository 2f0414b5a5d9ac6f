# Compiles .proto files into C++ sources under the build tree.
#
# armctl_protoc(OUT_SRCS OUT_HDRS ROOT <dir> FILES <rel paths...> [GRPC <rel paths...>] [IMPORT_ROOTS <dirs...>])
# Paths are relative to ROOT, so generated names follow the import paths.
set(ARMCTL_GEN_DIR ${CMAKE_BINARY_DIR}/gen)

function(armctl_protoc out_srcs out_hdrs)
  cmake_parse_arguments(P "" "ROOT" "FILES;GRPC;IMPORT_ROOTS;DEPENDS" ${ARGN})
  set(srcs)
  set(hdrs)
  set(import_flags -I${P_ROOT})
  foreach(r ${P_IMPORT_ROOTS})
    list(APPEND import_flags -I${r})
  endforeach()
  foreach(f ${P_FILES})
    string(REGEX REPLACE "\\.proto$" "" stem ${f})
    set(outs ${ARMCTL_GEN_DIR}/${stem}.pb.cc ${ARMCTL_GEN_DIR}/${stem}.pb.h)
    set(flags --cpp_out=${ARMCTL_GEN_DIR})
    if(f IN_LIST P_GRPC)
      list(APPEND outs ${ARMCTL_GEN_DIR}/${stem}.grpc.pb.cc ${ARMCTL_GEN_DIR}/${stem}.grpc.pb.h)
      list(APPEND flags --grpc_out=${ARMCTL_GEN_DIR} --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN})
    endif()
    add_custom_command(
      OUTPUT ${outs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARMCTL_GEN_DIR}
      COMMAND ${PROTOC} ${import_flags} ${flags} ${P_ROOT}/${f}
      DEPENDS ${P_ROOT}/${f} ${P_DEPENDS} ${PROTOC}
      COMMENT "protoc ${f}"
      VERBATIM)
    foreach(o ${outs})
      if(o MATCHES "\\.cc$")
        list(APPEND srcs ${o})
      else()
        list(APPEND hdrs ${o})
      endif()
    endforeach()
  endforeach()
  set(${out_srcs} ${srcs} PARENT_SCOPE)
  set(${out_hdrs} ${hdrs} PARENT_SCOPE)
endfunction()

# The symbol protoc gives a file's descriptor table ("descriptor_table_" + the
# path with every non-alphanumeric character written as "_" and its hex code).
function(armctl_descriptor_table_symbol path out)
  set(result "")
  string(LENGTH "${path}" n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${path}" ${i} 1 c)
    if(c MATCHES "[A-Za-z0-9]")
      string(APPEND result "${c}")
    else()
      string(HEX "${c}" hex)
      string(REGEX REPLACE "^0" "" hex "${hex}")
      string(APPEND result "_${hex}")
    endif()
  endforeach()
  set(${out} "descriptor_table_${result}" PARENT_SCOPE)
endfunction()
