velmora_add_test(tst_hiddevice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hiddevice.cpp
  LIBS velmora_device_sim hidsim
  TIMEOUT 60)
