# The programs' icon, drawn by the logo tool at build time.
#
# quillmere_icon_resources(<variable>)
#
# Draws the icon into <current binary folder>/icon and sets <variable> to the RESOURCES triples of
# quillmere_add_resources that carry it: the group icon 100 and its images as icons 1, 2, ... (the sizes the
# tool writes, QUILLMERE_ICON_SIZES, smallest first), and <variable>_FOLDER to the folder, which also holds
# the icon theme's PNG files "quillmere-<size>.png" of the same sizes.
set(QUILLMERE_ICON_SIZES 16 22 24 32 48 64 128 256)

function(quillmere_icon_resources variable)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/icon)
  set(outputs ${folder}/icon-group.bin)
  set(resources GROUP_ICON 100 ${folder}/icon-group.bin)
  set(id 1)
  foreach(size IN LISTS QUILLMERE_ICON_SIZES)
    list(APPEND outputs ${folder}/icon-${size}.bin)
    list(APPEND resources ICON ${id} ${folder}/icon-${size}.bin)
    math(EXPR id "${id} + 1")
  endforeach()
  foreach(size IN LISTS QUILLMERE_ICON_SIZES)
    list(APPEND outputs ${folder}/quillmere-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND QuillmereLogoTool --icon ${folder}
    DEPENDS QuillmereLogoTool VERBATIM)
  set(${variable} ${resources} PARENT_SCOPE)
  set(${variable}_FOLDER ${folder} PARENT_SCOPE)
endfunction()
