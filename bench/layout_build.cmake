# Building and placing layouts of growing size: linear or not.
add_executable(bench_layout_build layout_build_bench.cpp)
target_link_libraries(bench_layout_build PRIVATE lumadeck_options duilib)
target_link_options(bench_layout_build PRIVATE -municode)
