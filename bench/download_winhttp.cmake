# WinHttpDownloader fetching one package from the endpoint, timed inside the
# program (scripts/bench compares it with curl.exe and native curl).
add_executable(bench_download_winhttp ${CMAKE_CURRENT_LIST_DIR}/download_engine_bench.cpp)
target_link_libraries(bench_download_winhttp PRIVATE lumadeck_options download_winhttp download Deps::curl crypt32 bcrypt)
target_link_options(bench_download_winhttp PRIVATE -municode)
