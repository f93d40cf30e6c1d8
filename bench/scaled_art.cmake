# The art at 150 %: 2x images averaged down against 1.5x drawings.
add_executable(bench_scaled_art scaled_art_bench.cpp)
target_link_libraries(bench_scaled_art PRIVATE lumadeck_options duilib)
target_link_options(bench_scaled_art PRIVATE -municode)
