# Unity builds by folder.
#
# Most of a unit's compile time goes to parsing and instantiating the same
# standard-library, Asio and UI-layer headers; a unity unit pays that once for
# several sources. Sources are batched by the folder they live in (a page, a
# subsystem, a test folder), at most NORVEX_UNITY_BATCH to a unit, so a new
# file only ever shares a unit with its own folder's files. File-local names
# (anonymous namespaces, file-scope aliases) must therefore be unique within a
# folder. Generated sources are compiled on their own.
option(NORVEX_UNITY "Compile sources in folder batches (unity build)" ON)
set(NORVEX_UNITY_BATCH 12 CACHE STRING "Most sources of one folder in a unity unit")

if(NORVEX_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a unity unit every source but the first reads as an included file, and
  # g++ then warns of each class holding a member of a file-local type, which
  # is only a fault in a real header.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

function(norvex_unity_by_folder target)
  if(NOT NORVEX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} OUTPUT_VARIABLE absolute)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${absolute} NORMALIZE inside_tree)
    if(NOT inside_tree)
      continue()
    endif()
    cmake_path(GET absolute PARENT_PATH folder)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${relative}" folder_id)
    if(NOT DEFINED count_${folder_id})
      set(count_${folder_id} 0)
    endif()
    math(EXPR batch "${count_${folder_id}} / ${NORVEX_UNITY_BATCH}")
    math(EXPR count_${folder_id} "${count_${folder_id}} + 1")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${folder_id}_${batch})
  endforeach()
endfunction()
