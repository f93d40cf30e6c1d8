lumadeck_add_test(download_md5_tests
  SOURCES content_range_test.cpp md5_test.cpp package_verifier_test.cpp
  LIBS download test_support Deps::curl crypt32 bcrypt)

# A signed executable for the signature check, made at build time with a
# throw-away self-signed key (never committed). Without the tools the
# signature tests skip themselves.
find_program(LUMADECK_OPENSSL openssl)
find_program(LUMADECK_OSSLSIGNCODE osslsigncode)
add_executable(signing_fixture signing_fixture.cpp)
target_link_libraries(signing_fixture PRIVATE lumadeck_options)
if(LUMADECK_OPENSSL AND LUMADECK_OSSLSIGNCODE)
  set(fixture_dir "${CMAKE_CURRENT_BINARY_DIR}")
  add_custom_command(OUTPUT "${fixture_dir}/signed_fixture.exe"
    # osslsigncode does not overwrite its output.
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${fixture_dir}/signed_fixture.exe"
    COMMAND "${LUMADECK_OPENSSL}" req -x509 -newkey rsa:2048 -nodes
            -keyout "${fixture_dir}/signing_key.pem" -out "${fixture_dir}/signing_cert.pem"
            -days 30 -subj "/CN=Lumadeck test signing" -addext extendedKeyUsage=codeSigning
    COMMAND "${LUMADECK_OSSLSIGNCODE}" sign -certs "${fixture_dir}/signing_cert.pem"
            -key "${fixture_dir}/signing_key.pem" -in $<TARGET_FILE:signing_fixture>
            -out "${fixture_dir}/signed_fixture.exe"
    DEPENDS signing_fixture
    COMMENT "Signing a test executable with a throw-away key")
  add_custom_target(signed_fixture DEPENDS "${fixture_dir}/signed_fixture.exe")
  add_dependencies(download_md5_tests signed_fixture)
  add_dependencies(download_curl_tests signed_fixture)
endif()
