# Window tests in-process: the layouts are served from the source tree by the
# loose-file reader of the toolkit tests, through resource "ZIPRES"
# IDR_SKIN_ARCHIVE; the icon is IDI_LUMADECK.
set(E2E_TEST_DIR "${CMAKE_CURRENT_BINARY_DIR}")
file(WRITE "${E2E_TEST_DIR}/test_skin.rc.new"
  "#include \"app/res/resource.h\"\nIDR_SKIN_ARCHIVE ZIPRES \"${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt\"\nIDI_LUMADECK ICON \"${CMAKE_BINARY_DIR}/app/lumadeck.ico\"\n")
configure_file("${E2E_TEST_DIR}/test_skin.rc.new" "${E2E_TEST_DIR}/test_skin.rc" COPYONLY)
set_source_files_properties("${E2E_TEST_DIR}/test_skin.rc" PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/app/lumadeck.ico")

lumadeck_add_test(window_tests
  SOURCES box_queue_test.cpp message_box_test.cpp main_wnd_test.cpp main_wnd_chain_test.cpp main_wnd_controls_test.cpp
          "${E2E_TEST_DIR}/test_skin.rc"
  LIBS ui_window test_support)
target_compile_definitions(window_tests PRIVATE
  "LUMADECK_TEST_SKIN_DIR=L\"Z:${CMAKE_SOURCE_DIR}/ui/skin\""
  "LUMADECK_LANGUAGE_SKIN_DIR=L\"Z:${CMAKE_CURRENT_SOURCE_DIR}/language_skin\"")
# The main window brings the orchestrator and libcurl; a test program may
# link libcurl's system DLLs directly.
target_link_libraries(window_tests PRIVATE install_core download download_mt download_winhttp
  Deps::curl crypt32 bcrypt)
# The chain tests run the sample package and uninstaller.
add_dependencies(window_tests sample_package)
