if(TARGET velmora_platform_power)
  velmora_add_test(test_platform_power
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_powerevents.cpp
    LIBS velmora_platform_power
    TIMEOUT 60)
endif()
if(TARGET velmora_platform_power)
  velmora_add_test(test_platform_desktoppower
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktoppower.cpp ${CMAKE_CURRENT_LIST_DIR}/DBusTestBus.h
    LIBS velmora_platform_power Qt6::DBus
    TIMEOUT 60)
endif()
