# Project-wide compile settings and helpers.

# Every project target links these settings (the dependencies do not).
add_library(lumadeck_options INTERFACE)
target_compile_definitions(lumadeck_options INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
  _WIN32_WINNT=0x0601 WINVER=0x0601 NTDDI_VERSION=0x06010000
  # msvcrt rules for the wide printf family: %s takes wchar_t*.
  __USE_MINGW_ANSI_STDIO=0)
target_compile_options(lumadeck_options INTERFACE
  -Wall -Wextra -Wno-unknown-pragmas -Wno-missing-field-initializers
  # Reproducible objects: no build paths in the binary.
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=src"
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
target_link_options(lumadeck_options INTERFACE
  -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
target_include_directories(lumadeck_options INTERFACE "${CMAKE_SOURCE_DIR}")

# lumadeck_delay_load(<target> <dll-base-name>...)
# Links the named system DLLs through delay-import libraries: they are not
# loaded at start-up but on first use, after the entry routine has limited the
# DLL search to the system directory.
function(lumadeck_delay_load target)
  foreach(dll IN LISTS ARGN)
    set(lib "${CMAKE_BINARY_DIR}/delayimp/lib${dll}_delay.a")
    if(NOT TARGET delayimp_${dll})
      add_custom_command(OUTPUT "${lib}"
        COMMAND "${CMAKE_SOURCE_DIR}/cmake/make-delay-lib.sh" "${dll}" "${lib}"
        DEPENDS "${CMAKE_SOURCE_DIR}/cmake/make-delay-lib.sh"
        COMMENT "Delay-import library for ${dll}.dll")
      add_custom_target(delayimp_${dll} DEPENDS "${lib}")
    endif()
    add_dependencies(${target} delayimp_${dll})
    target_link_libraries(${target} PRIVATE "${lib}")
  endforeach()
endfunction()

# lumadeck_add_test(<name> SOURCES ... [LIBS ...] [ARGS ...])
# A GoogleTest console program registered as one CTest test; CTest runs it
# through the Wine wrapper (CMAKE_CROSSCOMPILING_EMULATOR).
function(lumadeck_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ARGS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE lumadeck_options ${T_LIBS} Deps::gtest_main)
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LUMADECK_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
