# LumadeckInstallerLanguage.exe: the shipped installer around a skin whose
# welcome page has the language label "lbLanguage" and the list
# "languageCombo", plus a "language.json", so that the end-to-end scenarios
# of scenarios_language.sh walk the interface language in a real executable.
# Everything else of the skin is the shipped one, and the layout is made from
# the shipped mainWnd.xml at build time, so it follows the shipped layout.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(LANG_SHIPPED_SKIN "${CMAKE_SOURCE_DIR}/ui/skin")
set(LANG_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/language_installer")
set(LANG_BINARY "${CMAKE_CURRENT_BINARY_DIR}/language_installer")
set(LANG_STAGE "${LANG_BINARY}/skin")

file(GLOB LANG_LAYOUTS CONFIGURE_DEPENDS RELATIVE "${LANG_SHIPPED_SKIN}"
  "${LANG_SHIPPED_SKIN}/*.xml")
file(GLOB_RECURSE LANG_IMAGES CONFIGURE_DEPENDS RELATIVE "${LANG_SHIPPED_SKIN}"
  "${LANG_SHIPPED_SKIN}/res/*")
list(SORT LANG_LAYOUTS)
list(SORT LANG_IMAGES)
set(LANG_COPIED ${LANG_LAYOUTS})
list(REMOVE_ITEM LANG_COPIED mainWnd.xml)
list(TRANSFORM LANG_COPIED PREPEND "${LANG_SHIPPED_SKIN}/" OUTPUT_VARIABLE LANG_COPIED)
set(LANG_FILES ${LANG_LAYOUTS} language.json ${LANG_IMAGES})
list(JOIN LANG_FILES "\n" LANG_LIST_TEXT)
file(WRITE "${LANG_BINARY}/files.txt.new" "${LANG_LIST_TEXT}\n")
# Rewritten only when the list changes, so a re-configure does not repack.
configure_file("${LANG_BINARY}/files.txt.new" "${LANG_BINARY}/files.txt" COPYONLY)
list(TRANSFORM LANG_IMAGES PREPEND "${LANG_SHIPPED_SKIN}/" OUTPUT_VARIABLE LANG_IMAGE_DEPENDS)

# The skin folder is laid out afresh and packed the way ui/skin.cmake packs
# the shipped one.
set(LANG_ARCHIVE "${LANG_BINARY}/skin.7z")
add_custom_command(OUTPUT "${LANG_ARCHIVE}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${LANG_STAGE}"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${LANG_SHIPPED_SKIN}/res" "${LANG_STAGE}/res"
  COMMAND "${CMAKE_COMMAND}" -E copy ${LANG_COPIED} "${LANG_SOURCES}/language.json" "${LANG_STAGE}"
  COMMAND Python3::Interpreter "${LANG_SOURCES}/make_layout.py"
          "${LANG_SHIPPED_SKIN}/mainWnd.xml" "${LANG_STAGE}/mainWnd.xml"
  COMMAND sh "${LANG_SHIPPED_SKIN}/art/pack.sh" "${SEVEN_ZIP}" "${LANG_STAGE}"
          "${LANG_BINARY}/files.txt" "${LANG_ARCHIVE}"
  DEPENDS "${LANG_SHIPPED_SKIN}/mainWnd.xml" ${LANG_COPIED} ${LANG_IMAGE_DEPENDS}
          "${LANG_SOURCES}/make_layout.py" "${LANG_SOURCES}/language.json"
          "${LANG_BINARY}/files.txt" "${LANG_SHIPPED_SKIN}/art/pack.sh"
  COMMENT "Packing the language test skin"
  VERBATIM)

# Same resource as the shipped skin: "ZIPRES" IDR_SKIN_ARCHIVE, Chinese (Simplified).
file(WRITE "${LANG_BINARY}/skin.rc.new"
  "#include \"app/res/resource.h\"\nLANGUAGE 0x04, 0x02\nIDR_SKIN_ARCHIVE ZIPRES \"${LANG_ARCHIVE}\"\n")
configure_file("${LANG_BINARY}/skin.rc.new" "${LANG_BINARY}/skin.rc" COPYONLY)
add_library(language_skin_resource OBJECT "${LANG_BINARY}/skin.rc" "${LANG_ARCHIVE}")
target_include_directories(language_skin_resource PRIVATE "${CMAKE_SOURCE_DIR}")
set_source_files_properties("${LANG_BINARY}/skin.rc" PROPERTIES
  OBJECT_DEPENDS "${LANG_ARCHIVE}")

lumadeck_add_installer(LumadeckInstallerLanguage language_skin_resource)
