# Start-up to the first painted window: the reference window program.
add_executable(bench_startup_reference WIN32 ${CMAKE_CURRENT_LIST_DIR}/startup_reference.cpp)
target_link_libraries(bench_startup_reference PRIVATE lumadeck_options)
target_link_options(bench_startup_reference PRIVATE -municode -s)
