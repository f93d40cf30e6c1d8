lumadeck_add_test(download_md5_tests
  SOURCES block_writer_test.cpp chunk_seal_test.cpp content_digest_test.cpp content_range_test.cpp md5_test.cpp
    package_verifier_test.cpp
    signer_pins_test.cpp endpoint_process.cpp
  LIBS download test_support Deps::curl crypt32 bcrypt)

# The signature tests' executable, signed at build time by the throw-away
# publisher key (signed_fixture.exe) and by a stranger's (stranger_fixture.exe);
# the keys' pins lie in <build>/signing. Without the tools the signature tests
# skip themselves.
add_executable(signing_fixture signing_fixture.cpp)
target_link_libraries(signing_fixture PRIVATE lumadeck_options)
if(LUMADECK_CAN_SIGN)
  set(fixture_dir "${CMAKE_CURRENT_BINARY_DIR}")
  lumadeck_test_sign("${fixture_dir}/signed_fixture.exe" $<TARGET_FILE:signing_fixture>
    publisher signing_fixture)
  lumadeck_test_sign("${fixture_dir}/stranger_fixture.exe" $<TARGET_FILE:signing_fixture>
    stranger signing_fixture)
  # The stranger's signature carrying the publisher's certificate beside its own.
  lumadeck_test_sign("${fixture_dir}/smuggled_fixture.exe" $<TARGET_FILE:signing_fixture>
    stranger signing_fixture -ac "${LUMADECK_TEST_KEYS}/publisher_cert.pem")
  add_custom_target(signed_fixture DEPENDS "${fixture_dir}/signed_fixture.exe"
    "${fixture_dir}/stranger_fixture.exe" "${fixture_dir}/smuggled_fixture.exe")
  add_dependencies(download_md5_tests signed_fixture)
  add_dependencies(download_curl_tests signed_fixture)
endif()
