# The three downloaders against servers that stay silent or loop: how long
# they wait and how many requests they make.
lumadeck_add_test(download_bounds_tests
  SOURCES bounds_test.cpp endpoint_process.cpp
  LIBS download_mt download_winhttp test_support
  TIMEOUT 300)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_bounds_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_bounds_tests endpoint)

# The three downloaders against MD5 and SHA-256 URLs, right and wrong.
lumadeck_add_test(download_digest_tests
  SOURCES url_digest_test.cpp endpoint_process.cpp
  LIBS download_mt download_winhttp test_support
  TIMEOUT 300)
target_link_libraries(download_digest_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_digest_tests endpoint)
if(TARGET signed_fixture)
  add_dependencies(download_digest_tests signed_fixture)
endif()
