# Start-up with another root QML file, for the subprocess tests.
add_executable(velmora_test_host ${CMAKE_CURRENT_LIST_DIR}/velmora_test_host.cpp)
target_link_libraries(velmora_test_host PRIVATE velmora_app_core)

velmora_add_test(tst_app_quit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_quit.cpp
  LIBS velmora_app_core Qt6::Gui
  TIMEOUT 60)

velmora_add_test(tst_app_instance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_instance.cpp ${CMAKE_CURRENT_LIST_DIR}/WestonServer.h
  LIBS Qt6::Network velmora_services velmora_platform_graphics
  TIMEOUT 900)
target_compile_definitions(tst_app_instance PRIVATE
  VELMORA_EXE="$<TARGET_FILE:velmora>" VELMORA_TEST_HOST="$<TARGET_FILE:velmora_test_host>")
add_dependencies(tst_app_instance velmora velmora_test_host)
target_compile_definitions(tst_app_instance PRIVATE VELMORA_VERSION="${PROJECT_VERSION}")
if(TARGET velmora-driver)
  target_compile_definitions(tst_app_instance PRIVATE VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>")
  add_dependencies(tst_app_instance velmora-driver)
endif()

velmora_add_test(tst_singleinstance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_singleinstance.cpp ${CMAKE_CURRENT_LIST_DIR}/../common/OtherUser.h
  LIBS velmora_app_core Qt6::Network
  TIMEOUT 60)
