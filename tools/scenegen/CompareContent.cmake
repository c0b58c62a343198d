# Makes the scene content again into OUTPUT_DIR and fails unless every file equals the one in COMPARE_DIR:
# the same seed must give the same bytes.
#   cmake -DTOOL=<generator> -DSEED=<seed> -DOUTPUT_DIR=<folder> -DCOMPARE_DIR=<folder> -DFILES=<names> -P CompareContent.cmake
file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${TOOL} --out ${OUTPUT_DIR} --seed ${SEED} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
foreach(name ${FILES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/${name} ${COMPARE_DIR}/${name}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${name} differs between two runs with the same seed")
  endif()
endforeach()
