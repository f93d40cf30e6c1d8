# Screenshots of every layout in the layout viewer under the test display.
add_test(NAME ui_layout_screens
  COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/layout_screens.sh"
          $<TARGET_FILE:layoutviewer> "${CMAKE_SOURCE_DIR}/scripts/wine-run"
          "${CMAKE_CURRENT_BINARY_DIR}/screens")
# Screenshots and clicks need the display to themselves.
set_tests_properties(ui_layout_screens PROPERTIES TIMEOUT 300 RESOURCE_LOCK x_display)
