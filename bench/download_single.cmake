# CCurlDownloader fetching one package from the endpoint, timed inside the
# program (scripts/bench compares it with curl.exe of the same libcurl).
add_executable(bench_download_single ${CMAKE_CURRENT_LIST_DIR}/download_engine_bench.cpp)
target_compile_definitions(bench_download_single PRIVATE LUMADECK_BENCH_SINGLE)
target_link_libraries(bench_download_single PRIVATE lumadeck_options download Deps::curl crypt32 bcrypt)
target_link_options(bench_download_single PRIVATE -municode)

# The package check of a signed 200 MB package with signer pins (scripts/bench
# compares it with osslsigncode verify of the same file and with the download).
add_executable(bench_signature ${CMAKE_CURRENT_LIST_DIR}/signature_bench.cpp)
target_link_libraries(bench_signature PRIVATE lumadeck_options download crypt32)
target_link_options(bench_signature PRIVATE -municode)
