# Turns ROS interface definitions into C structs, C type supports and our native C++ bindings.
#
# armctl_ros_interfaces(PACKAGE <pkg> FILES <kind>/<Name>.<msg|srv|action>... [DEPENDS <pkgs>...]
#                       [DIRECTORY <dir>])
#
# Reads <FILES> from DIRECTORY (default interfaces/<pkg>) and builds, in ${ARMCTL_GEN_DIR}/rosidl (one include root for
# every package):
#   rosidl_adapter                      .msg/.srv/.action -> .idl
#   rosidl_generator_c                  <pkg>/<kind>/<name>.h, detail/<name>__{struct,functions}.h
#   rosidl_typesupport_introspection_c  detail/<name>__rosidl_typesupport_introspection_c.h
#   tools/rosidl_native                 detail/<name>__rosidl_typesupport_c.cc (handle getters),
#                                       <pkg>/native/<kind>/<name>.h (records and type supports),
#                                       <pkg>/native/register.h (<pkg>::RegisterAll())
# into one static library `ros_<pkg>` (compiled in batches, see ARMCTL_ROSIDL_BATCH), linked after
# the libraries of DEPENDS. A package with actions
# depends on action_msgs by itself. With tests on, `ros_<pkg>_samples` holds test samples of every
# message type (<pkg>/native/samples.h).
set(ARMCTL_ROSIDL_GEN_DIR ${ARMCTL_GEN_DIR}/rosidl)
set(ARMCTL_ROSIDL_NATIVE_DIR ${PROJECT_SOURCE_DIR}/tools/rosidl_native)
set(ARMCTL_ROSIDL_C_TEMPLATES /usr/share/rosidl_generator_c/resource)
set(ARMCTL_ROSIDL_INTROSPECTION_TEMPLATES /usr/share/rosidl_typesupport_introspection_c/resource)

# The file stem rosidl gives an interface name (ArmTaskDecision -> arm_task_decision).
function(armctl_rosidl_snake name out)
  string(REGEX REPLACE "(.)([A-Z][a-z]+)" "\\1_\\2" value "${name}")
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" value "${value}")
  string(TOLOWER "${value}" value)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(armctl_rosidl_json_list out)
  set(items "")
  foreach(v ${ARGN})
    if(items)
      string(APPEND items ",\n    ")
    endif()
    string(APPEND items "\"${v}\"")
  endforeach()
  set(${out} "[\n    ${items}\n  ]" PARENT_SCOPE)
endfunction()

# Generated sources are compiled in batches: a generated C++ source spends much of its compile time
# parsing the headers that all of them share. A batch holds interfaces worth up to this many records
# (a .msg is one record, a .srv two, an .action eight), since the compile time of an interface
# follows the records it makes.
set(ARMCTL_ROSIDL_BATCH 16 CACHE STRING "Records of generated ROS interface code compiled as one unit")

# Writes <prefix>_<i>.<ext> files that each include the sources of interfaces worth up to
# ARMCTL_ROSIDL_BATCH records, by their path under the include root (so that ccache's base_dir lets
# them hit across clones), and returns the batch files in `out`. `files_var` and `weights_var` name
# two lists of the same length: each source and the records it counts for (0 for the further
# sources of an interface).
function(armctl_rosidl_batches out prefix ext files_var weights_var)
  set(batches "")
  set(content "")
  set(weight 0)
  set(index 0)
  foreach(src w IN ZIP_LISTS ${files_var} ${weights_var})
    math(EXPR next "${weight} + ${w}")
    if(content AND next GREATER ARMCTL_ROSIDL_BATCH)
      file(CONFIGURE OUTPUT ${prefix}_${index}.${ext} CONTENT "${content}" @ONLY)
      list(APPEND batches ${prefix}_${index}.${ext})
      set(content "")
      set(next ${w})
      math(EXPR index "${index} + 1")
    endif()
    file(RELATIVE_PATH relative ${ARMCTL_ROSIDL_GEN_DIR} ${src})
    string(APPEND content "#include \"${relative}\"\n")
    set(weight ${next})
  endforeach()
  if(content)
    file(CONFIGURE OUTPUT ${prefix}_${index}.${ext} CONTENT "${content}" @ONLY)
    list(APPEND batches ${prefix}_${index}.${ext})
  endif()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

function(armctl_ros_interfaces)
  cmake_parse_arguments(R "" "PACKAGE;DIRECTORY" "FILES;DEPENDS" ${ARGN})
  set(pkg ${R_PACKAGE})
  set(src_dir ${PROJECT_SOURCE_DIR}/interfaces/${pkg})
  if(R_DIRECTORY)
    set(src_dir ${R_DIRECTORY})
  endif()
  set(idl_dir ${ARMCTL_GEN_DIR}/rosidl_idl/${pkg})
  set(out ${ARMCTL_ROSIDL_GEN_DIR})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/rosidl_${pkg})
  set(deps ${R_DEPENDS})

  set(sources "")
  set(non_idl_tuples "")
  set(idl_files "")
  set(idl_tuples "")
  set(c_outputs "")
  set(native_outputs "")
  set(c_sources "")
  set(c_weights "")
  set(cc_sources "")
  set(cc_weights "")
  set(has_action FALSE)
  foreach(f ${R_FILES})
    get_filename_component(kind ${f} DIRECTORY)
    get_filename_component(name ${f} NAME_WE)
    armctl_rosidl_snake(${name} snake)
    if(kind STREQUAL "action")
      set(has_action TRUE)
      set(records 8)
    elseif(kind STREQUAL "srv")
      set(records 2)
    else()
      set(records 1)
    endif()
    list(APPEND sources ${src_dir}/${f})
    list(APPEND non_idl_tuples "${src_dir}:${f}")
    list(APPEND idl_files ${idl_dir}/${kind}/${name}.idl)
    list(APPEND idl_tuples "${idl_dir}:${kind}/${name}.idl")
    set(detail ${out}/${pkg}/${kind}/detail/${snake})
    list(APPEND c_outputs
      ${out}/${pkg}/${kind}/${snake}.h
      ${detail}__struct.h ${detail}__functions.h ${detail}__functions.c ${detail}__type_support.h
      ${detail}__rosidl_typesupport_introspection_c.h ${detail}__type_support.c)
    list(APPEND native_outputs
      ${detail}__rosidl_typesupport_c.cc
      ${out}/${pkg}/native/${kind}/${snake}.h ${out}/${pkg}/native/${kind}/${snake}.cc)
    list(APPEND c_sources ${detail}__functions.c ${detail}__type_support.c)
    list(APPEND c_weights ${records} 0)
    list(APPEND cc_sources ${out}/${pkg}/native/${kind}/${snake}.cc ${detail}__rosidl_typesupport_c.cc)
    list(APPEND cc_weights ${records} 0)
  endforeach()
  # The registration, one small source per package.
  list(APPEND cc_sources ${out}/${pkg}/native/register.cc)
  list(APPEND cc_weights 0)
  if(has_action AND NOT pkg STREQUAL "action_msgs" AND NOT "action_msgs" IN_LIST deps)
    list(APPEND deps action_msgs)
  endif()
  list(APPEND native_outputs ${out}/${pkg}/native/register.h ${out}/${pkg}/native/register.cc)
  set(samples_outputs "")
  set(samples_flag false)
  if(ARMCTL_TESTS)
    set(samples_flag true)
    set(samples_outputs ${out}/${pkg}/native/samples.h ${out}/${pkg}/native/samples.cc)
  endif()

  # Definitions -> IDL.
  armctl_rosidl_json_list(json ${non_idl_tuples})
  file(CONFIGURE OUTPUT ${work}/adapter.json CONTENT "{\n  \"non_idl_tuples\": ${json}\n}\n")
  add_custom_command(
    OUTPUT ${idl_files}
    COMMAND ${ROSIDL_PYTHON} -m rosidl_adapter --package-name ${pkg}
      --arguments-file ${work}/adapter.json --output-dir ${idl_dir} --output-file ${work}/idl_tuples.txt
      > ${work}/adapter.log
    DEPENDS ${sources} ${work}/adapter.json
    COMMENT "rosidl_adapter ${pkg}"
    VERBATIM)

  # IDL -> C structs, functions and introspection type support (Debian's generators). Their
  # arguments are the JSON that rosidl's CMake would write; target_dependencies only feed the
  # generators' up-to-date check.
  armctl_rosidl_json_list(tuples_json ${idl_tuples})
  armctl_rosidl_json_list(deps_json ${idl_files})
  foreach(gen c introspection)
    if(gen STREQUAL "c")
      set(templates ${ARMCTL_ROSIDL_C_TEMPLATES})
    else()
      set(templates ${ARMCTL_ROSIDL_INTROSPECTION_TEMPLATES})
    endif()
    file(CONFIGURE OUTPUT ${work}/generator_${gen}.json CONTENT
"{
  \"package_name\": \"${pkg}\",
  \"output_dir\": \"${out}/${pkg}\",
  \"template_dir\": \"${templates}\",
  \"idl_tuples\": ${tuples_json},
  \"target_dependencies\": ${deps_json}
}
")
  endforeach()
  add_custom_command(
    OUTPUT ${c_outputs}
    COMMAND ${ROSIDL_PYTHON} /usr/libexec/rosidl/rosidl_generator_c
      --generator-arguments-file ${work}/generator_c.json
    COMMAND ${ROSIDL_PYTHON} /usr/libexec/rosidl/rosidl_typesupport_introspection_c
      --generator-arguments-file ${work}/generator_introspection.json
    DEPENDS ${idl_files} ${work}/generator_c.json ${work}/generator_introspection.json
    COMMENT "rosidl_generator_c and rosidl_typesupport_introspection_c ${pkg}"
    VERBATIM)

  # Export/import macros the generated C code expects, from Debian's templates.
  string(TOUPPER ${pkg} PROJECT_NAME_UPPER)
  set(PROJECT_NAME ${pkg})
  configure_file(${ARMCTL_ROSIDL_C_TEMPLATES}/rosidl_generator_c__visibility_control.h.in
    ${out}/${pkg}/msg/rosidl_generator_c__visibility_control.h @ONLY)
  configure_file(${ARMCTL_ROSIDL_INTROSPECTION_TEMPLATES}/rosidl_typesupport_introspection_c__visibility_control.h.in
    ${out}/${pkg}/msg/rosidl_typesupport_introspection_c__visibility_control.h @ONLY)

  # IDL -> native bindings and handle getters (ours).
  armctl_rosidl_json_list(pkg_deps_json ${deps})
  if(NOT deps)
    set(pkg_deps_json "[]")
  endif()
  file(CONFIGURE OUTPUT ${work}/native.json CONTENT
"{
  \"package_name\": \"${pkg}\",
  \"output_dir\": \"${out}\",
  \"idl_tuples\": ${tuples_json},
  \"package_dependencies\": ${pkg_deps_json},
  \"samples\": ${samples_flag}
}
")
  file(GLOB generator_files ${ARMCTL_ROSIDL_NATIVE_DIR}/*.py ${ARMCTL_ROSIDL_NATIVE_DIR}/templates/*.em)
  add_custom_command(
    OUTPUT ${native_outputs} ${samples_outputs}
    COMMAND ${ROSIDL_PYTHON} -B ${ARMCTL_ROSIDL_NATIVE_DIR}/generate.py --generator-arguments-file ${work}/native.json
    DEPENDS ${idl_files} ${work}/native.json ${generator_files}
    COMMENT "rosidl_native ${pkg}"
    VERBATIM)

  armctl_rosidl_batches(c_batches ${work}/batch c c_sources c_weights)
  armctl_rosidl_batches(cc_batches ${work}/batch cc cc_sources cc_weights)
  # The generated sources stay in the target, so that they are made before the batches compile.
  set_source_files_properties(${c_sources} ${cc_sources} PROPERTIES HEADER_FILE_ONLY ON)
  add_library(ros_${pkg} STATIC ${c_batches} ${cc_batches} ${c_sources} ${cc_sources})
  set_target_properties(ros_${pkg} PROPERTIES C_STANDARD 11)
  target_include_directories(ros_${pkg} PUBLIC ${out})
  foreach(d ${deps})
    target_link_libraries(ros_${pkg} PUBLIC ros_${d})
  endforeach()
  target_link_libraries(ros_${pkg} PUBLIC ros_bindings_runtime rosidl::introspection_c rosidl::runtime_c)

  if(ARMCTL_TESTS)
    list(FILTER samples_outputs INCLUDE REGEX "\\.cc$")
    add_library(ros_${pkg}_samples STATIC ${samples_outputs})
    target_include_directories(ros_${pkg}_samples PUBLIC ${PROJECT_SOURCE_DIR}/tests/unit/rosidl)
    target_link_libraries(ros_${pkg}_samples PUBLIC ros_${pkg})
    foreach(d ${deps})
      target_link_libraries(ros_${pkg}_samples PUBLIC ros_${d}_samples)
    endforeach()
  endif()
endfunction()
