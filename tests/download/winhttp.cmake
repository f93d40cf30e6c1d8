# WinHttpClient and WinHttpDownloader against the endpoint on loopback.
lumadeck_add_test(download_winhttp_tests
  SOURCES winhttp_downloader_test.cpp endpoint_process.cpp
  LIBS download_winhttp test_support
  TIMEOUT 600)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_winhttp_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_winhttp_tests endpoint)
