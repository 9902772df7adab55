velmora_add_test(test_platform_rendernode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics/tst_rendernode.cpp
  LIBS velmora_platform_graphics
  TIMEOUT 60)
