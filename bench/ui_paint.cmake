# Painting and responsiveness of the toolkit on the progress page.
add_executable(bench_ui_paint ui_paint_bench.cpp $<TARGET_OBJECTS:skin_resource>)
target_link_libraries(bench_ui_paint PRIVATE ui_frame ui_skin)
