# A package from a list of mirrors, with each of the three downloaders.
lumadeck_add_test(download_mirrors_tests
  SOURCES mirrors_test.cpp endpoint_process.cpp
  LIBS download_mt download_winhttp test_support
  TIMEOUT 600)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_mirrors_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_mirrors_tests endpoint)
