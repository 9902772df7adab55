velmora_add_test(tst_app_logger
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_logger.cpp
  LIBS velmora_logger Qt6::Gui
  TIMEOUT 120)
