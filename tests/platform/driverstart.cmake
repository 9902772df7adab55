# Keeping the virtual driver running: the supervisor on the simulated audio
# system, the launcher with a stand-in systemctl and driver program.
if(TARGET velmora_platform_driverstart)
  velmora_add_test(test_platform_driverstart
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_driverstart.cpp
    LIBS velmora_platform_driverstart
    TIMEOUT 120)
endif()
