# The system bridge joins start-up and the quit clean-up (velmora and,
# through velmora_app_core's link list, velmora-sim).
target_link_libraries(velmora_app_core PUBLIC velmora_bridge)
