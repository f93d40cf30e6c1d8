# The frame base of every window and the animation controls. The shadow
# (CWndShadow) comes with the skin library.
add_library(ui_frame STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dui_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sequence_controls.cpp)
target_link_libraries(ui_frame PUBLIC lumadeck_options duilib ui_skin)
