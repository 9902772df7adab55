velmora_add_test(tst_tracker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tracker.cpp
  LIBS velmora_services Qt6::Sql
  TIMEOUT 120)
