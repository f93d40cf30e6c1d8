# The three downloaders against Debian's nginx, which nginx_run.sh starts
# around the test program.
add_executable(download_nginx_tests nginx_test.cpp endpoint_process.cpp)
target_link_libraries(download_nginx_tests PRIVATE lumadeck_options
  download_mt download_winhttp download test_support Deps::gtest_main)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_nginx_tests PRIVATE download Deps::curl crypt32 bcrypt)
add_test(NAME download_nginx_tests
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/nginx_run.sh" $<TARGET_FILE:download_nginx_tests>)
set_tests_properties(download_nginx_tests PROPERTIES TIMEOUT 300
  ENVIRONMENT "LUMADECK_BUILD_DIR=${CMAKE_BINARY_DIR}")
