# The skin: its 7z reader, the window shadow, and the packed skin resource.

add_library(ui_skin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/skin_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_use7z.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wnd_shadow.cpp)
target_link_libraries(ui_skin PUBLIC lumadeck_options utils PRIVATE lzma_sdk)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/wnd_shadow.cpp
  PROPERTIES COMPILE_OPTIONS "${LUMADECK_FAST_CODE}")
# lzma_sdk is built with Z7_PPMD_SUPPORT defined (the SDK tests #ifdef, so
# "=0" still turns it on) and then lacks the PPMd decoder its 7zDec refers
# to. The reader refuses PPMd folders before decoding; these two files only
# satisfy the linker.
add_library(lzma_sdk_ppmd STATIC "${LZMA_C}/Ppmd7.c" "${LZMA_C}/Ppmd7Dec.c")
target_include_directories(lzma_sdk_ppmd SYSTEM PRIVATE "${LZMA_C}")
target_compile_options(lzma_sdk_ppmd PRIVATE -w -Os -fno-asynchronous-unwind-tables)
target_link_libraries(ui_skin PRIVATE lzma_sdk_ppmd)
# Use7zSkin plugs the reader into the toolkit; only programs that call it
# need the toolkit's SetArchiveReader.
target_link_libraries(ui_skin PUBLIC duilib)

# The skin package: every layout at ui/skin/*.xml plus the image tree under
# ui/skin/res, packed by ui/skin/art/pack.sh into one solid LZMA2 archive
# with a compressed header, reproducibly (a fixed list, no time stamps).
set(SKIN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/skin")
set(SKIN_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}/skin")
file(GLOB SKIN_LAYOUTS CONFIGURE_DEPENDS RELATIVE "${SKIN_SOURCE_DIR}"
  "${SKIN_SOURCE_DIR}/*.xml")
file(GLOB_RECURSE SKIN_IMAGES CONFIGURE_DEPENDS RELATIVE "${SKIN_SOURCE_DIR}"
  "${SKIN_SOURCE_DIR}/res/*")
list(SORT SKIN_LAYOUTS)
list(SORT SKIN_IMAGES)
# The files the welcome page paints come first, in the order it reads them:
# the reader decodes the solid stream only as far as a window asks, so the
# first paint waits for these alone.
file(STRINGS "${SKIN_SOURCE_DIR}/art/first-paint.txt" SKIN_FIRST_PAINT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${SKIN_SOURCE_DIR}/art/first-paint.txt")
set(SKIN_FILES ${SKIN_LAYOUTS} ${SKIN_IMAGES})
foreach(first IN LISTS SKIN_FIRST_PAINT)
  if(NOT first IN_LIST SKIN_FILES)
    message(FATAL_ERROR "ui/skin/art/first-paint.txt names ${first}, which the skin lacks")
  endif()
endforeach()
list(REMOVE_ITEM SKIN_FILES ${SKIN_FIRST_PAINT})
set(SKIN_FILES ${SKIN_FIRST_PAINT} ${SKIN_FILES})
list(JOIN SKIN_FILES "\n" SKIN_LIST_TEXT)
file(WRITE "${SKIN_BINARY_DIR}/files.txt.new" "${SKIN_LIST_TEXT}\n")
# Rewritten only when the list changes, so a re-configure does not repack.
configure_file("${SKIN_BINARY_DIR}/files.txt.new" "${SKIN_BINARY_DIR}/files.txt"
  COPYONLY)
list(TRANSFORM SKIN_FILES PREPEND "${SKIN_SOURCE_DIR}/" OUTPUT_VARIABLE SKIN_DEPENDS)

find_program(SEVEN_ZIP 7zz REQUIRED)
set(SKIN_ARCHIVE "${SKIN_BINARY_DIR}/skin.7z")
add_custom_command(OUTPUT "${SKIN_ARCHIVE}"
  COMMAND sh "${SKIN_SOURCE_DIR}/art/pack.sh" "${SEVEN_ZIP}" "${SKIN_SOURCE_DIR}"
          "${SKIN_BINARY_DIR}/files.txt" "${SKIN_ARCHIVE}"
  DEPENDS ${SKIN_DEPENDS} "${SKIN_BINARY_DIR}/files.txt" "${SKIN_SOURCE_DIR}/art/pack.sh"
  COMMENT "Packing the skin archive"
  VERBATIM)
add_custom_target(skin_archive DEPENDS "${SKIN_ARCHIVE}")

# Resource "ZIPRES" IDR_SKIN_ARCHIVE (app/res/resource.h), Chinese
# (Simplified): the installer and the layout viewer link this object library.
file(WRITE "${SKIN_BINARY_DIR}/skin.rc.new"
  "#include \"app/res/resource.h\"\nLANGUAGE 0x04, 0x02\nIDR_SKIN_ARCHIVE ZIPRES \"${SKIN_ARCHIVE}\"\n")
configure_file("${SKIN_BINARY_DIR}/skin.rc.new" "${SKIN_BINARY_DIR}/skin.rc" COPYONLY)
add_library(skin_resource OBJECT "${SKIN_BINARY_DIR}/skin.rc" "${SKIN_ARCHIVE}")
target_include_directories(skin_resource PRIVATE "${CMAKE_SOURCE_DIR}")
set_source_files_properties("${SKIN_BINARY_DIR}/skin.rc" PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE}")
