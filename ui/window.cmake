# The main window, the message and tip boxes.
add_library(ui_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/box_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box_wnd.cpp)
target_link_libraries(ui_window PUBLIC lumadeck_options utils shlwapi ui_frame install_chain
  app_language)
