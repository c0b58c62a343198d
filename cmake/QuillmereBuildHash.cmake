# Writes OUTPUT with the build hash the viewer reports, "quillmere_<revision>" (the git revision of SOURCE,
# "unknown" outside a git work tree), only when it changed, so that an unchanged revision rebuilds nothing.
#
#   cmake -DSOURCE=<source folder> -DOUTPUT=<file> -P QuillmereBuildHash.cmake
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE revision
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
if(NOT result EQUAL 0 OR revision STREQUAL "")
  set(revision "unknown")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QuillmereResources.cmake)
_quillmere_write_if_changed("${OUTPUT}" "quillmere_${revision}")
