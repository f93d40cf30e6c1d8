# CurlClient and CCurlDownloader against the endpoint on loopback.
lumadeck_add_test(download_curl_tests
  SOURCES curl_client_test.cpp curl_downloader_test.cpp endpoint_process.cpp endpoint_test.cpp
  LIBS download endpoint_core test_support Deps::curl crypt32 bcrypt
  TIMEOUT 600)
add_dependencies(download_curl_tests endpoint)
# Run by the curl and resume tests as a process of its own, to be ended from
# outside.
add_executable(download_probe download_probe.cpp)
target_link_libraries(download_probe PRIVATE lumadeck_options download_mt download_winhttp download
  Deps::curl crypt32 bcrypt ws2_32)
target_link_options(download_probe PRIVATE -municode)
add_dependencies(download_curl_tests download_probe)
