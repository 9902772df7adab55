# The native layer's platform facilities.
foreach(_lib IN ITEMS velmora_platform_workspace velmora_platform_keyevents velmora_platform_notifications
                      velmora_platform_activity velmora_platform_permission velmora_platform_process
                      velmora_platform_sysinfo velmora_platform_power velmora_platform_files
                      velmora_platform_screenrecord)
  if(TARGET ${_lib})
    target_link_libraries(velmora_bridge PUBLIC ${_lib})
  endif()
endforeach()
