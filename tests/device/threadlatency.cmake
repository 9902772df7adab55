velmora_add_test(tst_threadlatency
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_threadlatency.cpp
  LIBS velmora_device_sim
  TIMEOUT 60)
target_include_directories(tst_threadlatency PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform)
