# The main window, the message and tip boxes and the install records.
add_library(ui_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/box_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_chain_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_event_relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_ini_backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/silent_install.cpp)
target_link_libraries(ui_window PUBLIC lumadeck_options utils shlwapi ui_frame install_core
  app_language)
