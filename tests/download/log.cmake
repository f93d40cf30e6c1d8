# The downloaders' records read back through the log viewer.
lumadeck_add_test(download_log_tests
  SOURCES log_origins_test.cpp endpoint_process.cpp
  LIBS test_support utils
  TIMEOUT 600)
add_dependencies(download_log_tests endpoint logviewer bench_download_single bench_download_mt)
# Why each downloader failed, read back from its records.
lumadeck_add_test(download_failure_log_tests
  SOURCES failure_log_test.cpp endpoint_process.cpp
  LIBS download_mt download_winhttp test_support
  TIMEOUT 600)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_failure_log_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_failure_log_tests endpoint)
