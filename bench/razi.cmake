# Link stack: frame encode/decode throughput and the cost of one idle step.
add_executable(bench_razi ${CMAKE_CURRENT_LIST_DIR}/razi_bench.cpp)
target_link_libraries(bench_razi PRIVATE velmora_razi benchmark::benchmark benchmark::benchmark_main)
set_target_properties(bench_razi PROPERTIES AUTOMOC OFF)
