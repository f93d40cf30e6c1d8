# Opening the embedded skin and decoding all its entries, timed inside the
# program (scripts/bench compares it with "7zz t" on the same archive).
add_executable(bench_skin ${CMAKE_CURRENT_LIST_DIR}/skin_bench.cpp)
target_link_libraries(bench_skin PRIVATE lumadeck_options ui_skin skin_resource)
target_link_options(bench_skin PRIVATE -municode)
