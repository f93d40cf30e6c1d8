# The downloaders' records read back through the log viewer.
lumadeck_add_test(download_log_tests
  SOURCES log_origins_test.cpp endpoint_process.cpp
  LIBS test_support utils
  TIMEOUT 600)
add_dependencies(download_log_tests endpoint logviewer bench_download_single bench_download_mt)
