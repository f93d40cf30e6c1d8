# MD5 of a file, timed inside the program (scripts/bench compares it with
# md5sum on the same file).
add_executable(bench_md5 md5_bench.cpp)
target_link_libraries(bench_md5 PRIVATE lumadeck_options download)
target_link_options(bench_md5 PRIVATE -municode)
