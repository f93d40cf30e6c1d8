# The hand-over of a written package to its read-only hold, timed inside the
# program against the MD5 re-read it replaces (scripts/bench hand_over).
add_executable(bench_hand_over hand_over_bench.cpp)
target_link_libraries(bench_hand_over PRIVATE lumadeck_options download)
target_link_options(bench_hand_over PRIVATE -municode)
