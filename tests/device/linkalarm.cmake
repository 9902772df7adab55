velmora_add_test(tst_linkalarm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linkalarm.cpp
  LIBS velmora_device_sim
  TIMEOUT 60)
