velmora_add_test(tst_simmic
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_simmic.cpp
  LIBS velmora_sim_mic hidsim
  TIMEOUT 60)
