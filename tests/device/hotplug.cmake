velmora_add_test(tst_hotplugmanager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hotplugmanager.cpp
  LIBS velmora_device_sim velmora_sim_mic hidsim
  TIMEOUT 120)
