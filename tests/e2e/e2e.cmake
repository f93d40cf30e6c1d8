# End-to-end runs of LumadeckInstaller.exe under X, one CTest test each. They
# share the prefix's product key and the single-instance lock, so they never
# run at the same time.
if(TARGET LumadeckInstaller AND TARGET endpoint AND TARGET sample_package)
  foreach(scenario default_install custom_install low_space download_failure
          install_failure single_instance)
    add_test(NAME e2e_${scenario}
      COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run.sh" ${scenario})
    set_tests_properties(e2e_${scenario} PROPERTIES
      TIMEOUT 300 SKIP_RETURN_CODE 77
      RESOURCE_LOCK "lumadeck_installer_e2e;x_display;product_record"
      ENVIRONMENT "LUMADECK_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endif()
