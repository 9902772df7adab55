# Boot-loader protocol, driver and upgrade task against the simulated K7.
if(TARGET velmora_upgrade_sim)
  velmora_add_test(tst_hidprotocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hidprotocol.cpp
    LIBS velmora_upgrade_sim TIMEOUT 60)
endif()
