# The hidraw input watch on descriptors that behave like a device node's.
velmora_add_test(tst_hidinputwatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hidraw/tst_hidinputwatch.cpp ${PROJECT_SOURCE_DIR}/device/hidraw/HidInputWatch.cpp
  LIBS Qt6::Core
  TIMEOUT 60)
target_include_directories(tst_hidinputwatch PRIVATE ${PROJECT_SOURCE_DIR}/device)
