# Downloader contract, the run life cycle, the libcurl transport with its
# certificate check, retries, MD5, package verification and its events, the
# libcurl client and the single-stream downloader, and the user's proxy as
# the requests' fall-back route.
add_library(download STATIC
  block_writer.cpp
  chunk_seal.cpp
  content_digest.cpp
  connection_share.cpp
  content_range.cpp
  curl_client.cpp
  curl_downloader.cpp
  curl_transfer.cpp
  failure_text.cpp
  md5.cpp
  mirrored_downloader.cpp
  package_file.cpp
  part_files.cpp
  authenticode.cpp
  package_verifier.cpp
  retry_policy.cpp
  run_controller.cpp
  server_certificate.cpp
  signer_pins.cpp
  user_proxy.cpp
  winhttp_api.cpp
  silence_budget.cpp
  verdict_events.cpp)
target_link_libraries(download PUBLIC utils Deps::curl)
set_source_files_properties(md5.cpp chunk_seal.cpp PROPERTIES COMPILE_OPTIONS "${LUMADECK_FAST_CODE}")
