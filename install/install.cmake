# Orchestrator, package and uninstaller runners, child processes.
add_library(install_core STATIC
  child_process.cpp
  download_installer.cpp
  downloader_factory.cpp
  install_folders.cpp
  installer.cpp
  own_files.cpp
  uninstaller.cpp
  uninstaller_copy.cpp
  working_folder.cpp)
target_link_libraries(install_core PUBLIC utils download download_mt download_winhttp app shlwapi shell32 ole32 advapi32)
# "install" itself is a name CMake keeps for its own use.
set_target_properties(install_core PROPERTIES OUTPUT_NAME install)
