# Downloader contract, MD5, package verification, the libcurl client and the
# single-stream downloader.
add_library(download STATIC
  curl_client.cpp
  curl_downloader.cpp
  md5.cpp
  package_verifier.cpp
  worker.cpp)
target_link_libraries(download PUBLIC utils Deps::curl)
set_source_files_properties(md5.cpp PROPERTIES COMPILE_OPTIONS "${LUMADECK_FAST_CODE}")
