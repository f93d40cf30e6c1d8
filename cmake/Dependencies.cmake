# Imported targets for the dependencies that scripts/setup fetched and built
# into the cache folder.
set(DEPS_PREFIX "${LUMADECK_DEPS}/i686")
set(DEPS_SRC "${LUMADECK_DEPS}/src")
# libcurl has a prefix per build recipe (CURL_RECIPE in scripts/env.sh).
file(STRINGS "${CMAKE_SOURCE_DIR}/scripts/env.sh" DEPS_CURL_RECIPE REGEX "^CURL_RECIPE=[0-9]+$")
string(REPLACE "CURL_RECIPE=" "" DEPS_CURL_RECIPE "${DEPS_CURL_RECIPE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/scripts/env.sh")
set(DEPS_CURL "${LUMADECK_DEPS}/curl-r${DEPS_CURL_RECIPE}")
if(NOT EXISTS "${DEPS_CURL}/lib/libcurl.a" OR NOT EXISTS "${DEPS_PREFIX}/lib/libgtest.a")
  message(FATAL_ERROR "Dependencies missing in ${LUMADECK_DEPS}: run scripts/setup first")
endif()

# libcurl with Schannel. A shipped program links crypt32 and bcrypt through
# lumadeck_delay_load(<target> ${DEPS_CURL_DELAYED_DLLS}) so that it never
# loads them from its own folder; test programs may link them directly.
add_library(Deps::curl STATIC IMPORTED GLOBAL)
set_target_properties(Deps::curl PROPERTIES
  IMPORTED_LOCATION "${DEPS_CURL}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_CURL}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:LUMADECK_LAZY_SOCKETS>>>:ws2_32>;advapi32")
set(DEPS_CURL_DELAYED_DLLS crypt32 bcrypt)
# A program with the property LUMADECK_LAZY_SOCKETS binds ws2_32 lazily too
# (lumadeck_delay_load): the installer's window opens without the sockets
# DLL, which only a download needs.

add_library(Deps::gtest STATIC IMPORTED GLOBAL)
set_target_properties(Deps::gtest PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/libgtest.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include")
add_library(Deps::gmock STATIC IMPORTED GLOBAL)
set_target_properties(Deps::gmock PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/libgmock.a"
  INTERFACE_LINK_LIBRARIES Deps::gtest)
add_library(Deps::gtest_main STATIC IMPORTED GLOBAL)
set_target_properties(Deps::gtest_main PROPERTIES
  IMPORTED_LOCATION "${DEPS_PREFIX}/lib/libgtest_main.a"
  INTERFACE_LINK_LIBRARIES Deps::gmock)

# LZMA SDK decoder: the 7z reader, LZMA/LZMA2, branch filters and CRC-32.
set(LZMA_C "${DEPS_SRC}/7zip/C")
add_library(lzma_sdk STATIC
  ${LZMA_C}/7zAlloc.c ${LZMA_C}/7zArcIn.c ${LZMA_C}/7zBuf.c ${LZMA_C}/7zCrc.c
  ${LZMA_C}/7zCrcOpt.c ${LZMA_C}/7zDec.c ${LZMA_C}/7zStream.c ${LZMA_C}/Alloc.c
  ${LZMA_C}/Bcj2.c ${LZMA_C}/Bra.c ${LZMA_C}/Bra86.c ${LZMA_C}/BraIA64.c
  ${LZMA_C}/CpuArch.c ${LZMA_C}/Delta.c ${LZMA_C}/Lzma2Dec.c ${LZMA_C}/LzmaDec.c)
target_include_directories(lzma_sdk SYSTEM PUBLIC "${LZMA_C}")
# Kept at the release build's speed: the skin is decoded before the first paint.
target_compile_options(lzma_sdk PRIVATE -w -ffunction-sections -fdata-sections
  -fno-asynchronous-unwind-tables)

add_library(pugixml STATIC "${DEPS_SRC}/pugixml/src/pugixml.cpp")
target_include_directories(pugixml SYSTEM PUBLIC "${DEPS_SRC}/pugixml/src")
# No STL interface: its string and stream overloads pull in iostreams and
# locale, a third of the installer's size.
target_compile_definitions(pugixml PUBLIC PUGIXML_WCHAR_MODE PUGIXML_NO_STL PUGIXML_NO_XPATH)
# No exceptions: it calls no code that throws (its memory comes from malloc),
# and without unwind tables the linker can drop the functions not called.
target_compile_options(pugixml PRIVATE -Os -ffunction-sections -fdata-sections
  -fno-exceptions -fno-asynchronous-unwind-tables
  # Its float formatting (never called here) would pull in mingw's C99 printf,
  # which the linker keeps once it is in: stdio.h is read first, before the
  # C++ headers switch to that printf, so it names the run time's own.
  -D__USE_MINGW_ANSI_STDIO=0 -include stdio.h)

add_library(httplib INTERFACE)
target_include_directories(httplib SYSTEM INTERFACE "${DEPS_SRC}/cpp-httplib")
target_link_libraries(httplib INTERFACE ws2_32)

# cJSON: the reader of the skin's language.json (C, no streams, no exceptions).
add_library(cjson STATIC "${DEPS_SRC}/cjson/cJSON.c")
target_include_directories(cjson SYSTEM PUBLIC "${DEPS_SRC}/cjson")
# Linked into the executable only: exported functions would all be kept.
target_compile_definitions(cjson PUBLIC CJSON_HIDE_SYMBOLS)
target_compile_options(cjson PRIVATE -w -Os -ffunction-sections -fdata-sections
  -fno-asynchronous-unwind-tables)
# Its printing code (never called) would otherwise pull in mingw's C99 printf
# and scanf, which the linker keeps once they are in.
target_compile_definitions(cjson PRIVATE __USE_MINGW_ANSI_STDIO=0)

# libspng over zlib: the toolkit's PNG decoder. It reads a row at a time, so
# an image is never held twice while it is decoded, and it needs none of the
# system's imaging DLLs. Kept at speed: the welcome page's images are decoded
# before the first paint. The scalar filters only: the installer still runs on
# processors without SSE2. libspng's encoder refers to zlib's deflate; the
# linker drops both, as nothing calls them, once no switch table (kept whole
# in one shared section) points into them.
set(ZLIB_SRC "${DEPS_SRC}/zlib")
add_library(zlib STATIC
  ${ZLIB_SRC}/adler32.c ${ZLIB_SRC}/compress.c ${ZLIB_SRC}/crc32.c ${ZLIB_SRC}/deflate.c
  ${ZLIB_SRC}/inffast.c ${ZLIB_SRC}/inflate.c ${ZLIB_SRC}/inftrees.c ${ZLIB_SRC}/trees.c
  ${ZLIB_SRC}/zutil.c)
target_include_directories(zlib SYSTEM PUBLIC "${ZLIB_SRC}")
target_compile_options(zlib PRIVATE -w -O2 -ffunction-sections -fdata-sections
  -fno-jump-tables -fno-asynchronous-unwind-tables)
target_compile_definitions(zlib PRIVATE __USE_MINGW_ANSI_STDIO=0)
add_library(spng STATIC "${DEPS_SRC}/libspng/spng/spng.c")
target_include_directories(spng SYSTEM PUBLIC "${DEPS_SRC}/libspng/spng")
target_compile_definitions(spng PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT
  __USE_MINGW_ANSI_STDIO=0)
target_compile_options(spng PRIVATE -w -O2 -ffunction-sections -fdata-sections
  -fno-jump-tables -fno-asynchronous-unwind-tables)
target_link_libraries(spng PUBLIC zlib)
