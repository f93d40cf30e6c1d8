# The WinHTTP client and downloader (winhttp.dll is loaded from System32 at
# run time, so nothing links it).
add_library(download_winhttp STATIC
  winhttp_client.cpp
  winhttp_downloader.cpp)
target_link_libraries(download_winhttp PUBLIC download)
