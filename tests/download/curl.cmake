# CurlClient and CCurlDownloader against the endpoint on loopback.
lumadeck_add_test(download_curl_tests
  SOURCES curl_client_test.cpp curl_downloader_test.cpp endpoint_process.cpp endpoint_test.cpp
  LIBS download endpoint_core test_support Deps::curl crypt32 bcrypt
  TIMEOUT 600)
add_dependencies(download_curl_tests endpoint)
