# The window toolkit. PNG images are decoded by libspng; other formats by WIC,
# reached through COM (ole32), so no DLL outside the known system DLLs is
# imported.
add_library(duilib STATIC
  archive_reader.cpp
  ui_accessible.cpp
  ui_builder.cpp
  ui_combo.cpp
  ui_container.cpp
  ui_control.cpp
  ui_controls.cpp
  ui_defs.cpp
  ui_dpi.cpp
  ui_image_decode.cpp
  ui_manager.cpp
  ui_render.cpp
  ui_window.cpp)
target_link_libraries(duilib PUBLIC utils pugixml ole32 gdi32 user32 uuid PRIVATE spng)
set_source_files_properties(ui_render.cpp ui_image_decode.cpp PROPERTIES
  COMPILE_OPTIONS "${LUMADECK_FAST_CODE}")
