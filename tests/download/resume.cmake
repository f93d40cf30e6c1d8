# Every downloader resumes what a process that was ended left behind.
lumadeck_add_test(download_resume_tests
  SOURCES resume_test.cpp endpoint_process.cpp
  LIBS download_mt download_winhttp test_support
  TIMEOUT 300)
# libcurl's Schannel and random-number imports must follow it on the link line.
target_link_libraries(download_resume_tests PRIVATE download Deps::curl crypt32 bcrypt ws2_32)
add_dependencies(download_resume_tests endpoint download_probe)
