# CCurlDownloader fetching one package from the endpoint, timed inside the
# program (scripts/bench compares it with curl.exe of the same libcurl).
add_executable(bench_download_single ${CMAKE_CURRENT_LIST_DIR}/download_engine_bench.cpp)
target_compile_definitions(bench_download_single PRIVATE LUMADECK_BENCH_SINGLE)
target_link_libraries(bench_download_single PRIVATE lumadeck_options download Deps::curl crypt32 bcrypt)
target_link_options(bench_download_single PRIVATE -municode)
