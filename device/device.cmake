# velmora_device talks to real hardware through hidapi's hidraw backend;
# velmora_device_sim is the same code linked to the simulated HID layer.
# Until a source of this folder provides the upgrade task, a fallback that
# refuses every upgrade stands in for it.
set(_device_sources ${_sources})
set(_has_upgrade_task FALSE)
foreach(_f IN LISTS _sources)
  if(_f MATCHES "\\.cpp$")
    file(STRINGS ${_f} _hits REGEX "HIDHotplugManager::upgradeFirmware")
    if(_hits)
      set(_has_upgrade_task TRUE)
    endif()
  endif()
endforeach()
if(NOT _has_upgrade_task)
  list(APPEND _device_sources ${CMAKE_CURRENT_SOURCE_DIR}/fallback/UpgradeFallback.cpp)
endif()

foreach(_variant IN ITEMS velmora_device velmora_device_sim)
  add_library(${_variant} STATIC ${_device_sources})
  target_include_directories(${_variant} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${_variant} PUBLIC Qt6::Core Qt6::DBus Qt6::Qml velmora_razi velmora_platform_files)
endforeach()
target_link_libraries(velmora_device PUBLIC PkgConfig::HIDAPI)
target_link_libraries(velmora_device_sim PUBLIC hidsim)
target_sources(velmora_device PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/hidraw/HidInputWatch.cpp)
target_sources(velmora_device_sim PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sim/HidInputWatch.cpp)
