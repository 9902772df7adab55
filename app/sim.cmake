# The device manager joins start-up and the quit clean-up. The application
# talks to real hardware through velmora_device; velmora-sim is the same
# start-up built again and linked with the simulated HID layer instead, with
# a simulated microphone attached at start (--sim-model=k7|r40|t90|none), on
# the simulated audio system or on PipeWire (--sim-audio=pipewire).
target_link_libraries(velmora_app_core PUBLIC velmora_device)

get_target_property(_core_sources velmora_app_core SOURCES)
add_library(velmora_app_core_sim STATIC ${_core_sources})
target_include_directories(velmora_app_core_sim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velmora_app_core_sim PUBLIC
  "$<FILTER:$<TARGET_PROPERTY:velmora_app_core,LINK_LIBRARIES>,EXCLUDE,^velmora_device$>"
  velmora_device_sim)

qt_add_executable(velmora-sim sim_main.cpp)
velmora_qt_libraries_first(velmora-sim)
target_link_libraries(velmora-sim PRIVATE velmora_app_core_sim velmora_sim_rig
  velmora_platform_workspace velmora_platform_audio velmora_platform_driverstart velmora_sim_pwsource hidsim)
target_compile_definitions(velmora-sim PRIVATE VELMORA_VERSION="${PROJECT_VERSION}")
