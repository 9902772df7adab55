if(TARGET velmora_platform_notifications)
  velmora_add_test(test_platform_desktopnotifications
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopnotifications.cpp ${CMAKE_CURRENT_LIST_DIR}/DBusTestBus.h
    LIBS velmora_platform_notifications Qt6::DBus
    TIMEOUT 60)
endif()
