# Boot-loader protocol, driver and upgrade task against the simulated K7.
if(TARGET velmora_upgrade_sim)
  velmora_add_test(tst_hidprotocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hidprotocol.cpp
    LIBS velmora_upgrade_sim TIMEOUT 60)
  velmora_add_test(tst_hidparam SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hidparam.cpp
    LIBS velmora_upgrade_sim TIMEOUT 60)
endif()
if(TARGET velmora_upgrade_sim AND TARGET velmora_sim_bootloader)
  velmora_add_test(tst_k7upgrade SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_k7upgrade.cpp
    LIBS velmora_upgrade_sim velmora_sim_bootloader TIMEOUT 120)
endif()
velmora_add_test(tst_linkupgrade SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linkupgrade.cpp
  LIBS velmora_upgrade TIMEOUT 60)
if(TARGET velmora_device_sim AND TARGET velmora_sim_mic AND TARGET velmora_sim_bootloader)
  velmora_add_test(tst_upgradetask SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_upgradetask.cpp
    LIBS velmora_device_sim velmora_sim_mic velmora_sim_bootloader hidsim TIMEOUT 300)
  target_include_directories(tst_upgradetask PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()
if(TARGET velmora_device_sim AND TARGET velmora_sim_bootloader)
  velmora_add_test(tst_bootrecovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bootrecovery.cpp
    LIBS velmora_device_sim velmora_sim_bootloader hidsim TIMEOUT 60)
endif()
