# The installation chain that the main window and the -silent run share:
# records, the checks before the start, the network check, the event relay
# to the owner's window, and the -silent run itself. No window is shown.
add_library(install_chain STATIC
  install_chain.cpp
  install_chain_host.cpp
  install_checks.cpp
  install_event_relay.cpp
  install_records.cpp
  network_check.cpp
  product_ini_backup.cpp
  silent_install.cpp)
target_link_libraries(install_chain PUBLIC lumadeck_options utils install_core shlwapi ole32)
