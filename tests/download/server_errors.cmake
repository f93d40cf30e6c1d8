# The three downloaders against a server's error answers, and the waits
# between attempts.
lumadeck_add_test(download_server_errors_tests
  SOURCES server_errors_test.cpp endpoint_process.cpp
  LIBS download_mt download_winhttp test_support
  TIMEOUT 600)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_server_errors_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_server_errors_tests endpoint)
