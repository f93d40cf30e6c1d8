# The reference of the WinHTTP downloader's figure: a plain WinHTTP read loop
# built with the same toolchain and options (a benchmark, so it may link
# winhttp.dll directly).
add_executable(bench_winhttp_loop ${CMAKE_CURRENT_LIST_DIR}/winhttp_loop.cpp)
target_link_libraries(bench_winhttp_loop PRIVATE lumadeck_options winhttp)
target_link_options(bench_winhttp_loop PRIVATE -municode)
