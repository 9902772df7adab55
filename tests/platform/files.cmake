velmora_add_test(test_platform_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/files/tst_privatefiles.cpp ${CMAKE_CURRENT_LIST_DIR}/../common/OtherUser.h
  LIBS velmora_platform_files
  TIMEOUT 60)
