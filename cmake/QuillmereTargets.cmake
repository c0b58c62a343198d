# Helpers that keep the per-folder CMakeLists short.

# quillmere_library(<target> [SOURCES <files>...] [HEADERS <files>...] [FOLDERS <sub-folders>...]
#                   [DEPS <targets>...])
# A static library of the calling folder's code (not recursive): the .cpp, .c and .S files and the .h
# files that no earlier library of the same folder took, or exactly the files SOURCES and HEADERS name.
# With FOLDERS it is the code of those sub-folders instead (each not recursive), for concerns that live in
# folders of their own but need each other both ways. A folder without code gives an interface library.
#
# Headers are found by layer: the library's headers are reached as "<folder below src>/<name>.h" (say
# "Graphics/TexMap.h") through an include root of its own in the build tree, which holds links to them
# and to nothing else. Code therefore sees only the headers of its own library and of the libraries it
# links, so DEPS must name exactly the project libraries whose headers the code includes
# (scripts/check-layers checks that none is missing or extra, and that no include runs up a floor).
function(quillmere_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;FOLDERS;DEPS" ${ARGN})
  get_directory_property(claimed QUILLMERE_CLAIMED_FILES)
  if(ARG_FOLDERS)
    set(sources "")
    set(headers "")
    foreach(folder IN LISTS ARG_FOLDERS)
      file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
           ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.S)
      file(GLOB folder_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
      list(APPEND sources ${folder_sources})
      list(APPEND headers ${folder_headers})
    endforeach()
  else()
    _quillmere_folder_files(sources "${ARG_SOURCES}" "SOURCES" "${claimed}" *.cpp *.c *.S)
    _quillmere_folder_files(headers "${ARG_HEADERS}" "HEADERS" "${claimed}" *.h)
  endif()
  set_property(DIRECTORY APPEND PROPERTY QUILLMERE_CLAIMED_FILES ${sources} ${headers})

  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    set(scope PUBLIC)
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE ${headers})
    set(scope INTERFACE)
  endif()
  target_link_libraries(${target} ${scope} ${ARG_DEPS})
  if(headers)
    _quillmere_include_root(${target} ${scope} "${headers}")
  endif()
endfunction()

# quillmere_program(<target> <files>...)
# A program made of the listed files of the calling folder. Called before a quillmere_library of the same
# folder, it keeps them out of the library, so that a folder can hold a library and the program over it.
function(quillmere_program target)
  add_executable(${target} ${ARGN})
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(DIRECTORY APPEND PROPERTY QUILLMERE_CLAIMED_FILES ${ARGN})
endfunction()

# quillmere_placeholder(<target>)
# The library of a subsystem folder that holds no code yet: an empty interface library, so that programs
# can already link it. Once the folder gets code, configuring stops until the call is replaced by
# quillmere_library with the DEPS that the new code includes.
function(quillmere_placeholder target)
  file(GLOB code CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(code)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    message(FATAL_ERROR "${folder} holds code now: replace quillmere_placeholder(${target}) by "
                        "quillmere_library(${target} DEPS <the libraries its code includes>)")
  endif()
  add_library(${target} INTERFACE)
endfunction()

# The files of the calling folder matching the patterns and not yet claimed, or the listed ones.
function(_quillmere_folder_files out listed keyword claimed)
  if(listed)
    list(TRANSFORM listed PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(${out} ${listed} PARENT_SCOPE)
    return()
  endif()
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB files CONFIGURE_DEPENDS ${ARGN})
  if(claimed)
    list(REMOVE_ITEM files ${claimed})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# <build>/include/<target>/<folder below src>/<header> links to each header (a header of a sub-folder keeps
# its sub-folder); the root goes on the target's include path and on that of everything linking it.
function(_quillmere_include_root target scope headers)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(FIND "${folder}" "/" slash)
  math(EXPR start "${slash} + 1")
  string(SUBSTRING "${folder}" ${start} -1 prefix)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${prefix})
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${header})
    get_filename_component(parent ${root}/${prefix}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${root}/${prefix}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# quillmere_test(<name> DEPS <targets>...)
# One GoogleTest program of every .cpp in the calling folder, registered with CTest.
function(quillmere_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # Every test program plays to OpenAL's null output (tests/Support/NullSoundOutput.cpp).
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/Support/NullSoundOutput.cpp)
  # A test's own code is mostly GoogleTest's macros, slow to optimise and quick to run: the work is in the
  # libraries it calls, which keep their optimisation.
  if(QUILLMERE_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  else()
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  endif()
  # Each test file parses the same heavy headers (GoogleTest, the device and scene headers), which costs
  # far more than its own code: compiled in batches, a program pays for them a few times instead of once a file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/Support/NullSoundOutput.cpp TARGET_DIRECTORY ${name}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
