# Firmware upgrade throughput on the simulated K7 boot loader and R40 link.
if(TARGET velmora_device_sim AND TARGET velmora_sim_mic AND TARGET velmora_sim_bootloader)
  add_executable(bench_upgrade ${CMAKE_CURRENT_LIST_DIR}/upgrade_bench.cpp)
  target_link_libraries(bench_upgrade PRIVATE velmora_device_sim velmora_sim_mic velmora_sim_bootloader hidsim
    benchmark::benchmark)
endif()
