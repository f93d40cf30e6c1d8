# End-to-end runs of LumadeckInstaller.exe under X, one CTest test for each
# scenario_<name> function of the scenario files below. They share the
# prefix's product key and the single-instance lock, so they never run at
# the same time.
set(E2E_SCENARIO_FILES
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_access.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_finish.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_language.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_links.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_nginx.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_proxy.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_signer.sh"
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_silent.sh")
# A scenario added to an existing file is a new test at the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E2E_SCENARIO_FILES})
set(E2E_SCENARIOS)
foreach(file ${E2E_SCENARIO_FILES})
  file(STRINGS "${file}" lines REGEX "^scenario_[a-z0-9_]+\\(\\)")
  foreach(line ${lines})
    string(REGEX REPLACE "^scenario_([a-z0-9_]+)\\(\\).*" "\\1" name "${line}")
    list(APPEND E2E_SCENARIOS ${name})
  endforeach()
endforeach()
foreach(scenario ${E2E_SCENARIOS})
  add_test(NAME e2e_${scenario}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run.sh" ${scenario})
  set_tests_properties(e2e_${scenario} PROPERTIES
    TIMEOUT 300 SKIP_RETURN_CODE 77
    RESOURCE_LOCK "lumadeck_installer_e2e;x_display;product_record;product_processes"
    ENVIRONMENT "LUMADECK_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()

# The default installation with the screen at 150 %, in a prefix of its own
# (tests/dpi/at_dpi.sh), so the scenarios above keep theirs at 96 DPI.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/scenarios_dpi.sh")
add_test(NAME e2e_scaled_install_144dpi
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/dpi/at_dpi.sh" 144
          bash "${CMAKE_CURRENT_SOURCE_DIR}/run.sh" scaled_install)
set_tests_properties(e2e_scaled_install_144dpi PROPERTIES
  TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK "lumadeck_installer_e2e;x_display"
  ENVIRONMENT "LUMADECK_BUILD_DIR=${CMAKE_BINARY_DIR};E2E_DPI=144")

# The sample package signed by the throw-away publisher and stranger keys
# (cmake/Signing.cmake), for the pinned-signer scenarios.
if(LUMADECK_CAN_SIGN)
  set(samples "${CMAKE_BINARY_DIR}/tools/samples")
  foreach(key publisher stranger)
    lumadeck_test_sign("${samples}/sample_package_${key}.exe" $<TARGET_FILE:sample_package>
      ${key} sample_package)
  endforeach()
  add_custom_target(signed_sample_packages ALL DEPENDS
    "${samples}/sample_package_publisher.exe" "${samples}/sample_package_stranger.exe")
endif()
