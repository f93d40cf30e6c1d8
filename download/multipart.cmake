# The multi-part libcurl downloader.
add_library(download_mt STATIC mt_curl_downloader.cpp)
target_link_libraries(download_mt PUBLIC download)
