# Embedding a program's resources into its executable.
#
# quillmere_add_resources(<executable>
#                         [RESOURCES <type> <name> <file> [<type> <name> <file> ...]]
#                         [LIST_FILE <list file>])
#
# Every resource is a triple of type, name and file:
# - type: a standard type, RCDATA or RT_RCDATA (likewise CURSOR, BITMAP, ICON, MENU, DIALOG, STRING,
#   FONTDIR, FONT, ACCELERATOR, MESSAGETABLE, GROUP_CURSOR, GROUP_ICON, VERSION, DLGINCLUDE, PLUGPLAY, VXD,
#   ANICURSOR, ANIICON, HTML, MANIFEST); a number 1..65535, bare or as "#10"; or any other text, which is
#   a named type kept in upper case ("CONTROLFILE").
# - name: a number 1..65535, bare or as "#108"; or a text, kept in upper case ("NEWFONT.FNT"). A text may
#   not begin with "#".
# - file: relative to the calling folder (CMAKE_CURRENT_SOURCE_DIR) in RESOURCES, relative to the list
#   file's folder in a list file. A file made by add_custom_command may be given by its full path when the
#   command comes before this call in the same folder; it is then built before the program.
#
# A list file holds one resource a line, "type name file" separated by blanks; a part holding blanks is
# put in double quotes; empty lines and lines starting with // are skipped. Write paths with '/'.
# Editing the list file configures again.
#
# Example:
#   quillmere_add_resources(QuillmereViewer
#     RESOURCES "CONTROLFILE" 108 resources/tuning.txt
#               RCDATA "NEWFONT.FNT" resources/fonts/NEWFONT.FNT
#     LIST_FILE resources/viewer-resources.txt)
#
# The bytes are not turned into C arrays: a generated assembler file pulls every file in with .incbin
# (so packs of tens of MiB cost no compile time), and a small generated C++ table registers them with the
# resource layer before any ordinary static initialiser runs. Both go straight into the executable's own
# sources, so the linker cannot leave the registration out. Changing an embedded file assembles that one
# file again and relinks. One call per executable.

function(_quillmere_resource_number text out_number)
  string(REGEX REPLACE "^#" "" digits "${text}")
  string(REGEX REPLACE "^0+([0-9])" "\\1" digits "${digits}")
  string(LENGTH "${digits}" length)
  set(number 0)
  if(length LESS_EQUAL 5)
    math(EXPR number "${digits}")
  endif()
  if(number LESS 1 OR number GREATER 65535)
    message(FATAL_ERROR "quillmere_add_resources: resource number '${text}' is not in 1..65535")
  endif()
  set(${out_number} ${number} PARENT_SCOPE)
endfunction()

set(_quillmere_resource_types CURSOR=1 BITMAP=2 ICON=3 MENU=4 DIALOG=5 STRING=6 FONTDIR=7 FONT=8
    ACCELERATOR=9 RCDATA=10 MESSAGETABLE=11 GROUP_CURSOR=12 GROUP_ICON=14 VERSION=16 DLGINCLUDE=17 PLUGPLAY=19
    VXD=20 ANICURSOR=21 ANIICON=22 HTML=23 MANIFEST=24)

# Sets <out>_text (upper case, empty for a number) and <out>_number (0 for a text).
function(_quillmere_resource_id text is_type out)
  string(TOUPPER "${text}" upper)
  set(id_text "")
  set(id_number 0)
  if(upper MATCHES "^#?[0-9]+$")
    _quillmere_resource_number("${upper}" id_number)
  elseif(upper MATCHES "^#")
    message(FATAL_ERROR "quillmere_add_resources: '${text}' is neither a number nor a name")
  elseif(upper STREQUAL "")
    message(FATAL_ERROR "quillmere_add_resources: a resource type or name is empty")
  else()
    set(id_text "${upper}")
    if(is_type)
      string(REGEX REPLACE "^RT_" "" keyword "${upper}")
      foreach(standard IN LISTS _quillmere_resource_types)
        string(REPLACE "=" ";" standard "${standard}")
        list(GET standard 0 standard_name)
        if(standard_name STREQUAL keyword)
          set(id_text "")
          list(GET standard 1 id_number)
        endif()
      endforeach()
    endif()
  endif()
  set(${out}_text "${id_text}" PARENT_SCOPE)
  set(${out}_number ${id_number} PARENT_SCOPE)
endfunction()

# A text as a C++ string literal, or nullptr for none.
function(_quillmere_cxx_text text out)
  if(text STREQUAL "")
    set(${out} "nullptr" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Reads a list file into "type;name;file;..." with files made absolute.
function(_quillmere_read_resource_list list_file out)
  get_filename_component(list_file "${list_file}" ABSOLUTE)
  get_filename_component(base "${list_file}" DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  file(STRINGS "${list_file}" lines)
  set(triples "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^//")
      continue()
    endif()
    separate_arguments(parts UNIX_COMMAND "${line}")
    list(LENGTH parts count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "${list_file}: expected 'type name file' in: ${line}")
    endif()
    list(GET parts 2 file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${base}")
    list(GET parts 0 type)
    list(GET parts 1 name)
    list(APPEND triples "${type}" "${name}" "${file}")
  endforeach()
  set(${out} "${triples}" PARENT_SCOPE)
endfunction()

function(_quillmere_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

function(quillmere_add_resources target)
  cmake_parse_arguments(ARG "" "LIST_FILE" "RESOURCES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillmere_add_resources: unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "quillmere_add_resources: ${target} is not an executable; resources belong to the program")
  endif()
  get_target_property(done ${target} QUILLMERE_RESOURCES_ADDED)
  if(done)
    message(FATAL_ERROR "quillmere_add_resources: ${target} has its resources already; list them in one call")
  endif()
  set_target_properties(${target} PROPERTIES QUILLMERE_RESOURCES_ADDED TRUE)

  list(LENGTH ARG_RESOURCES count)
  math(EXPR remainder "${count} % 3")
  if(NOT remainder EQUAL 0)
    message(FATAL_ERROR "quillmere_add_resources: RESOURCES takes triples of type, name and file")
  endif()
  set(triples "")
  set(index 0)
  while(index LESS count)
    math(EXPR file_index "${index} + 2")
    list(GET ARG_RESOURCES ${index} type)
    math(EXPR index "${index} + 1")
    list(GET ARG_RESOURCES ${index} name)
    list(GET ARG_RESOURCES ${file_index} file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND triples "${type}" "${name}" "${file}")
    math(EXPR index "${index} + 2")
  endwhile()
  if(ARG_LIST_FILE)
    _quillmere_read_resource_list("${ARG_LIST_FILE}" listed)
    list(APPEND triples ${listed})
  endif()
  if(NOT triples)
    message(FATAL_ERROR "quillmere_add_resources: no resources given for ${target}")
  endif()

  string(MAKE_C_IDENTIFIER "${target}" symbol_prefix)
  set(symbol_prefix "quillmere_resource_${symbol_prefix}")
  set(asm "# Generated by quillmere_add_resources for ${target}; do not edit.\n")
  string(APPEND asm "\t.section .rodata,\"a\",@progbits\n")
  set(declarations "")
  set(table "")
  set(files "")
  set(keys "")
  list(LENGTH triples count)
  set(index 0)
  set(number 0)
  while(index LESS count)
    list(GET triples ${index} type)
    math(EXPR index "${index} + 1")
    list(GET triples ${index} name)
    math(EXPR index "${index} + 1")
    list(GET triples ${index} file)
    math(EXPR index "${index} + 1")

    _quillmere_resource_id("${type}" TRUE type)
    _quillmere_resource_id("${name}" FALSE name)
    set(key "${type_text}#${type_number}/${name_text}#${name_number}")
    if(key IN_LIST keys)
      message(FATAL_ERROR "quillmere_add_resources: ${target} lists type '${type}' name '${name}' twice")
    endif()
    list(APPEND keys "${key}")
    get_source_file_property(generated "${file}" GENERATED)
    if(NOT EXISTS "${file}" AND NOT generated)
      message(FATAL_ERROR "quillmere_add_resources: ${file} does not exist")
    endif()
    list(APPEND files "${file}")

    set(begin "${symbol_prefix}_${number}_begin")
    set(end "${symbol_prefix}_${number}_end")
    string(REPLACE "\\" "\\\\" quoted_file "${file}")
    string(REPLACE "\"" "\\\"" quoted_file "${quoted_file}")
    string(APPEND asm
      "\n\t.balign 16\n\t.globl ${begin}\n\t.hidden ${begin}\n\t.type ${begin}, @object\n${begin}:\n"
      "\t.incbin \"${quoted_file}\"\n"
      "\t.globl ${end}\n\t.hidden ${end}\n${end}:\n"
      "\t.size ${begin}, ${end} - ${begin}\n"
      "\t.byte 0\n")
    string(APPEND declarations "extern const unsigned char ${begin}[];\nextern const unsigned char ${end}[];\n")
    _quillmere_cxx_text("${type_text}" type_literal)
    _quillmere_cxx_text("${name_text}" name_literal)
    string(APPEND table
      "    {${type_literal}, ${type_number}, ${name_literal}, ${name_number}, ${begin}, ${end}},\n")
    math(EXPR number "${number} + 1")
  endwhile()
  # No executable stack for the program because of this file.
  string(APPEND asm "\n\t.section .note.GNU-stack,\"\",@progbits\n")

  set(cxx "// Generated by quillmere_add_resources for ${target}; do not edit.\n")
  string(APPEND cxx "#include <iterator>\n\n#include \"Platform/Resources/EmbeddedResource.h\"\n\n")
  string(APPEND cxx "extern \"C\" {\n#pragma GCC visibility push(hidden)\n${declarations}#pragma GCC visibility pop\n}\n\n")
  string(APPEND cxx "namespace {\n\n")
  string(APPEND cxx "constinit const Platform::EmbeddedResource kResources[] = {\n${table}};\n\n")
  string(APPEND cxx "// Before every ordinary static initialiser, which may already look resources up.\n")
  string(APPEND cxx "__attribute__((constructor(101))) void RegisterResources()\n{\n")
  string(APPEND cxx "    Platform::RegisterEmbeddedResources(kResources, std::size(kResources));\n}\n\n")
  string(APPEND cxx "} // namespace\n")

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  file(MAKE_DIRECTORY "${out_dir}")
  _quillmere_write_if_changed("${out_dir}/Resources.s" "${asm}")
  _quillmere_write_if_changed("${out_dir}/ResourceTable.cpp" "${cxx}")
  set_source_files_properties("${out_dir}/Resources.s" PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE "${out_dir}/Resources.s" "${out_dir}/ResourceTable.cpp")
  target_link_libraries(${target} PRIVATE quillmere_platform_resources)
endfunction()
