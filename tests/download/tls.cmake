# The three downloaders against TLS fronts of the endpoint: one process whose
# test CA is trusted before it builds any certificate chain.
lumadeck_add_test(download_tls_tests
  SOURCES tls_test.cpp endpoint_process.cpp trusted_root.cpp
  LIBS download_mt download_winhttp download test_support
  TIMEOUT 600)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_tls_tests PRIVATE download Deps::curl crypt32 bcrypt)
add_dependencies(download_tls_tests endpoint)
