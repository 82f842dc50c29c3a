# Compiles the sources of each library and program in batches of up to 16
# files, one translation unit per batch: a build from scratch takes about half
# the time, since the Qt, standard and gtest headers are parsed, and their
# templates compiled, once per batch instead of once per file.
#
# CMake's own unity build does the same, but its batch files include the
# sources by absolute path, so a clone in another folder compiles a different
# text and misses the compiler cache. Here a batch includes its sources by a
# path relative to the batch file.

# Every static library and executable defined in DIR and below it.
function(brevant_compile_in_batches dir)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    brevant_compile_in_batches("${sub}")
  endforeach()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      _brevant_batch_target(${target})
    endif()
  endforeach()
endfunction()

function(_brevant_batch_target target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(files "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE file)
      list(APPEND files "${file}")
    endif()
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()

  set(batches "")
  set(text "")
  set(in_batch 0)
  set(done 0)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${binary_dir}" "${file}")
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    math(EXPR done "${done} + 1")
    if(in_batch EQUAL 16 OR done EQUAL count)
      list(LENGTH batches number)
      set(batch "${binary_dir}/${target}.batch${number}.cpp")
      # Written only when it changes, so a new configure compiles nothing again.
      file(CONFIGURE OUTPUT "${batch}" CONTENT "// Generated: the sources of ${target}.\n${text}" @ONLY)
      list(APPEND batches "${batch}")
      set(text "")
      set(in_batch 0)
    endif()
  endforeach()

  # The sources stay listed with the target, but only their batches compile.
  set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
endfunction()
