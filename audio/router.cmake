# The engine rebuilds its inputs after the system wakes.
target_link_libraries(velmora_audio PUBLIC velmora_platform_power)
