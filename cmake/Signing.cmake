# Throw-away signing keys for tests, made at build time (never committed),
# and files signed with them by osslsigncode. Without openssl and
# osslsigncode LUMADECK_CAN_SIGN is false and the signed files are not made
# (their tests skip themselves).
find_program(LUMADECK_OPENSSL openssl)
find_program(LUMADECK_OSSLSIGNCODE osslsigncode)
if(LUMADECK_OPENSSL AND LUMADECK_OSSLSIGNCODE)
  set(LUMADECK_CAN_SIGN TRUE)
else()
  set(LUMADECK_CAN_SIGN FALSE)
endif()
set(LUMADECK_TEST_KEYS "${CMAKE_BINARY_DIR}/signing")

# lumadeck_test_signing_key(<name>): <build>/signing/<name>_key.pem and
# _cert.pem (self-signed, code signing), and <name>_pin.txt, the key's pin
# (base64 SHA-256 of its SubjectPublicKeyInfo) as scripts/signer-pin computes it.
function(lumadeck_test_signing_key name)
  set(dir "${LUMADECK_TEST_KEYS}")
  add_custom_command(
    OUTPUT "${dir}/${name}_key.pem" "${dir}/${name}_cert.pem" "${dir}/${name}_pin.txt"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${LUMADECK_OPENSSL}" req -x509 -newkey rsa:2048 -nodes
            -keyout "${dir}/${name}_key.pem" -out "${dir}/${name}_cert.pem"
            -days 30 -subj "/CN=Lumadeck test ${name}" -addext extendedKeyUsage=codeSigning
    COMMAND sh -c "\"$0\" \"$1\" > \"$2\"" "${CMAKE_SOURCE_DIR}/scripts/signer-pin"
            "${dir}/${name}_cert.pem" "${dir}/${name}_pin.txt"
    COMMENT "Making the throw-away signing key '${name}'"
    VERBATIM)
endfunction()

# lumadeck_test_sign(<output> <input file> <key name> <target the input comes
# from> [osslsigncode options...])
function(lumadeck_test_sign output input key from)
  set(dir "${LUMADECK_TEST_KEYS}")
  add_custom_command(OUTPUT "${output}"
    # osslsigncode does not overwrite its output.
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${output}"
    COMMAND "${LUMADECK_OSSLSIGNCODE}" sign -certs "${dir}/${key}_cert.pem"
            -key "${dir}/${key}_key.pem" ${ARGN} -in "${input}" -out "${output}"
    DEPENDS ${from} test_signing_keys "${dir}/${key}_cert.pem"
    COMMENT "Signing ${output} with the '${key}' key"
    VERBATIM)
endfunction()

if(LUMADECK_CAN_SIGN)
  # The package publisher's key, and a stranger's whose signatures are just
  # as valid.
  lumadeck_test_signing_key(publisher)
  lumadeck_test_signing_key(stranger)
  add_custom_target(test_signing_keys DEPENDS
    "${LUMADECK_TEST_KEYS}/publisher_pin.txt" "${LUMADECK_TEST_KEYS}/stranger_pin.txt")
endif()
