if(TARGET velmora_sim_rig AND TARGET velmora_device_sim)
  velmora_add_test(tst_simpeers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_simpeers.cpp
    LIBS velmora_device_sim velmora_sim_rig hidsim
    TIMEOUT 120)
endif()
