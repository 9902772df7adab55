if(TARGET velmora_bridge)
  velmora_add_test(tst_keysimulation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keysimulation.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS velmora_bridge velmora_device_sim hidsim
    TIMEOUT 60)
endif()

if(TARGET velmora_bridge)
  velmora_add_test(tst_nativebridge
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nativebridge.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS velmora_bridge velmora_device_sim hidsim
    TIMEOUT 60)
endif()

if(TARGET velmora_bridge)
  velmora_add_test(tst_systembridge
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_systembridge.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS velmora_bridge velmora_device_sim hidsim Qt6::Gui Qt6::Qml
    TIMEOUT 120)
endif()

if(TARGET velmora_bridge)
  pkg_check_modules(X11TEST REQUIRED IMPORTED_TARGET x11)
  velmora_add_test(tst_keysimulation_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keysimulation_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
      ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.h
    LIBS velmora_bridge velmora_device_sim hidsim PkgConfig::X11TEST Qt6::DBus
    TIMEOUT 60)
endif()

if(TARGET velmora_bridge)
  velmora_add_test(tst_desktopsignals
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopsignals.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS velmora_bridge velmora_device_sim hidsim Qt6::DBus
    TIMEOUT 60)
endif()
