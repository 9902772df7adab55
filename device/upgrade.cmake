# The upgrade task drives the boot-loader driver: hidapi for the application,
# the simulated HID layer for the simulated build.
target_link_libraries(velmora_device PUBLIC velmora_upgrade)
if(TARGET velmora_device_sim)
  target_link_libraries(velmora_device_sim PUBLIC velmora_upgrade_sim)
endif()
