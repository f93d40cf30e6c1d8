# The download endpoint: serves a folder of packages on loopback for the
# tests, the benchmarks and the demo, with faults chosen on its command line.
add_library(endpoint_core STATIC endpoint_server.cpp gzip_stored.cpp)
target_link_libraries(endpoint_core PUBLIC lumadeck_options utils httplib download)

add_executable(endpoint endpoint_main.cpp)
target_link_libraries(endpoint PRIVATE endpoint_core)
target_link_options(endpoint PRIVATE -municode)

# The TLS front the tests put before the endpoint (run by the system's
# python3, beside endpoint.exe).
configure_file(tls_front.py "${CMAKE_CURRENT_BINARY_DIR}/tls_front.py" COPYONLY)
