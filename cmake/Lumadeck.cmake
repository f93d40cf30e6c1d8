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
  # Size over speed: every user downloads the installer. The hot loops (MD5,
  # painting, the shadow) ask for speed per file with LUMADECK_FAST_CODE.
  -Os -ffunction-sections -fdata-sections
  # Reproducible objects: no build paths in the binary.
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=src"
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
target_link_options(lumadeck_options INTERFACE
  -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
target_include_directories(lumadeck_options INTERFACE "${CMAKE_SOURCE_DIR}")
# Options for a source file whose speed matters more than its size.
set(LUMADECK_FAST_CODE -O3)

# lumadeck_delay_load(<target> <dll-base-name>...)
# Links the named system DLLs through lazily bound imports
# (cmake/make-lazy-imports.py): they are not among the executable's static
# imports, and each is loaded from the system directory on the first call of
# one of its functions, so no DLL planted beside the installer is ever used.
function(lumadeck_delay_load target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(dll IN LISTS ARGN)
    set(lib "${CMAKE_BINARY_DIR}/lazyimp/lib${dll}_lazy.a")
    if(NOT TARGET lazy_${dll})
      add_custom_command(OUTPUT "${lib}"
        COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/make-lazy-imports.py"
                "${dll}" "${lib}" "${CMAKE_BINARY_DIR}/lazyimp/${dll}"
        DEPENDS "${CMAKE_SOURCE_DIR}/cmake/make-lazy-imports.py"
        COMMENT "Lazy imports for ${dll}.dll")
      add_custom_target(lazyimp_${dll} DEPENDS "${lib}")
      add_library(lazy_${dll} STATIC IMPORTED GLOBAL)
      set_target_properties(lazy_${dll} PROPERTIES
        IMPORTED_LOCATION "${lib}" INTERFACE_LINK_LIBRARIES utils)
      add_dependencies(lazy_${dll} lazyimp_${dll})
    endif()
    add_dependencies(${target} lazyimp_${dll})
    target_link_libraries(${target} PRIVATE lazy_${dll})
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
