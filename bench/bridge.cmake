# System bridge: cost of a routing hand-over (which must not wait for the
# driver), of one running-application enumeration and of reading a hotkey.
if(TARGET velmora_bridge AND TARGET velmora_device_sim)
  add_executable(bench_bridge ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
  target_link_libraries(bench_bridge PRIVATE velmora_bridge velmora_device_sim hidsim benchmark::benchmark)
  set_target_properties(bench_bridge PROPERTIES AUTOMOC OFF)
endif()
