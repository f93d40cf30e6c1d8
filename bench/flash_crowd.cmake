# Many single-stream downloaders at once against a server that sheds load,
# under today's waits and the jittered ones (scripts/bench flash_crowd).
add_executable(bench_flash_crowd ${CMAKE_CURRENT_LIST_DIR}/flash_crowd_bench.cpp)
target_link_libraries(bench_flash_crowd PRIVATE lumadeck_options download Deps::curl crypt32 bcrypt)
target_link_options(bench_flash_crowd PRIVATE -municode)
