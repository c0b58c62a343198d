# Writes OUTPUT as COUNT copies of INPUT, one after the other.
set(copies "")
foreach(i RANGE 1 ${COUNT})
  list(APPEND copies "${INPUT}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat ${copies} OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
