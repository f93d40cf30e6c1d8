lumadeck_add_test(download_md5_tests
  SOURCES md5_test.cpp package_verifier_test.cpp
  LIBS download test_support Deps::curl crypt32 bcrypt)
