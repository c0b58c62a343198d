# Makes the shipped fonts with the tool:
#   cmake -DTOOL=<tool> -DFACE=<face> -DOUTPUT_DIR=<dir> [-DCOMPARE_DIR=<dir>] -P MakeFonts.cmake
# With COMPARE_DIR every font made must equal the one of the same name there.
set(names NEWFONT.FNT RUSFONT.FNT)
set(codepages 1252 1251)
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
foreach(name codepage IN ZIP_LISTS names codepages)
  execute_process(COMMAND "${TOOL}" --face "${FACE}" --codepage ${codepage} --line-height 43 --texture-size 512
                          --output "${OUTPUT_DIR}/${name}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the font tool failed to make ${name}")
  endif()
  if(COMPARE_DIR)
    file(SHA256 "${OUTPUT_DIR}/${name}" made)
    file(SHA256 "${COMPARE_DIR}/${name}" kept)
    if(NOT made STREQUAL kept)
      message(FATAL_ERROR "${COMPARE_DIR}/${name} differs from what the tool makes of ${FACE}")
    endif()
  endif()
endforeach()
