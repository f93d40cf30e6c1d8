# CMTCurlDownloader against the endpoint on loopback.
lumadeck_add_test(download_mt_tests
  SOURCES mt_curl_downloader_test.cpp endpoint_process.cpp
  LIBS download_mt test_support
  TIMEOUT 600)
# After libcurl on the link line: its Schannel and random-number imports.
target_link_libraries(download_mt_tests PRIVATE crypt32 bcrypt secur32)
add_dependencies(download_mt_tests endpoint)
