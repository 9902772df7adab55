if(TARGET velmora_platform_keyevents)
  velmora_add_test(test_platform_remotedesktop
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remotedesktop.cpp ${CMAKE_CURRENT_LIST_DIR}/DBusTestBus.h
      ${CMAKE_CURRENT_LIST_DIR}/PortalStandIn.h
    LIBS velmora_platform_keyevents Qt6::DBus
    TIMEOUT 90)
endif()
