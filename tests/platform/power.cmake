if(TARGET velmora_platform_power)
  velmora_add_test(test_platform_power
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_powerevents.cpp
    LIBS velmora_platform_power
    TIMEOUT 60)
endif()
