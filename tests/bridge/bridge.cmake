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
