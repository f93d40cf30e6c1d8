# The three downloaders through the user's proxy, run by proxy_run.sh in a
# network name space of its own with a copy of the prefix and squid, so the
# Internet settings its tests write reach no other test.
add_executable(download_proxy_tests
  proxy_test.cpp user_proxy_test.cpp loopback_proxy.cpp endpoint_process.cpp)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_proxy_tests PRIVATE lumadeck_options download_mt download_winhttp
  download test_support Deps::gtest_main Deps::curl crypt32 bcrypt ws2_32 winhttp)
add_dependencies(download_proxy_tests endpoint)
add_test(NAME download_proxy_tests
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/proxy_run.sh" "$<TARGET_FILE:download_proxy_tests>")
set_tests_properties(download_proxy_tests PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
  ENVIRONMENT "LUMADECK_BUILD_DIR=${CMAKE_BINARY_DIR}")
