# Keeping the virtual driver running: the supervisor on the simulated audio
# system, the launcher with a stand-in systemctl and driver program.
if(TARGET velmora_platform_driverstart)
  velmora_add_test(test_platform_driverstart
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_driverstart.cpp
    LIBS velmora_platform_driverstart velmora_platform_notifications velmora_resources
    TIMEOUT 120)
endif()

# The mixer's running applications from the real driver on the private PipeWire.
if(TARGET velmora_platform_driverstart AND TARGET velmora-driver)
  velmora_add_test(test_platform_playingapplications
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playingapplications.cpp
    LIBS velmora_platform_driverstart velmora_platform_workspace
    TIMEOUT 180)
  target_compile_definitions(test_platform_playingapplications PRIVATE
    VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>")
  add_dependencies(test_platform_playingapplications velmora-driver)
  velmora_pipewire_test(test_platform_playingapplications)
endif()
