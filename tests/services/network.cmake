velmora_add_test(tst_network
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_network.cpp ${CMAKE_CURRENT_LIST_DIR}/LocalHttpServer.h
  LIBS velmora_services Qt6::Network
  TIMEOUT 120)
