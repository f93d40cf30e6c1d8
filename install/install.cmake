# Orchestrator, package and uninstaller runners, child processes.
add_library(install_core STATIC
  child_process.cpp
  download_installer.cpp
  downloader_factory.cpp
  installer.cpp
  uninstaller.cpp)
target_link_libraries(install_core PUBLIC utils download app shlwapi)
# "install" itself is a name CMake keeps for its own use.
set_target_properties(install_core PROPERTIES OUTPUT_NAME install)

# The downloaders join as their libraries appear.
if(EXISTS "${CMAKE_SOURCE_DIR}/download/curl_downloader.h")
  target_compile_definitions(install_core PRIVATE LUMADECK_HAVE_CURL_DOWNLOADER)
endif()
foreach(pair "mt_curl_downloader;download_multipart;MT_CURL"
             "winhttp_downloader;download_winhttp;WINHTTP")
  list(GET pair 0 header)
  list(GET pair 1 library)
  list(GET pair 2 flag)
  if(EXISTS "${CMAKE_SOURCE_DIR}/download/${header}.h" AND TARGET ${library})
    target_compile_definitions(install_core PRIVATE LUMADECK_HAVE_${flag}_DOWNLOADER)
    target_link_libraries(install_core PUBLIC ${library})
  endif()
endforeach()
