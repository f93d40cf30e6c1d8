# CMTCurlDownloader against the endpoint on loopback.
lumadeck_add_test(download_mt_tests
  SOURCES mt_curl_downloader_test.cpp wide_path_test.cpp endpoint_process.cpp
  LIBS download_mt test_support
  TIMEOUT 600)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_mt_tests PRIVATE download Deps::curl crypt32 bcrypt)
add_dependencies(download_mt_tests endpoint)
