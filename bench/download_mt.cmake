# CMTCurlDownloader fetching one package from the endpoint, timed inside the
# program (scripts/bench compares it with curl.exe of the same libcurl).
add_executable(bench_download_mt ${CMAKE_CURRENT_LIST_DIR}/download_engine_bench.cpp)
target_compile_definitions(bench_download_mt PRIVATE LUMADECK_BENCH_MT)
target_link_libraries(bench_download_mt PRIVATE lumadeck_options download_mt download Deps::curl crypt32 bcrypt)
target_link_options(bench_download_mt PRIVATE -municode)
