# The virtual driver's process-thread work for 60 s of audio: one microphone
# region and eight application streams through the shared mixing core.
if(TARGET velmora_driver_core AND TARGET velmora_audio)
  add_executable(bench_driver ${CMAKE_CURRENT_LIST_DIR}/driver_bench.cpp)
  target_link_libraries(bench_driver PRIVATE velmora_driver_core velmora_audio benchmark::benchmark)
endif()

# Microphone-to-"FENRO Stream Mix" latency beside pw-loopback's, on a private
# PipeWire server.
if(TARGET velmora-driver AND TARGET velmora_audio)
  if(NOT TARGET velmora-pw-tone)
    add_executable(velmora-pw-tone ${PROJECT_SOURCE_DIR}/tests/pipewire/pw_tone.cpp)
    target_link_libraries(velmora-pw-tone PRIVATE PkgConfig::PIPEWIRE)
  endif()
  add_executable(bench_driver_latency ${CMAKE_CURRENT_LIST_DIR}/driver_latency_bench.cpp)
  target_link_libraries(bench_driver_latency PRIVATE velmora_audio velmora_platform_audio Qt6::Core
    PkgConfig::PIPEWIRE benchmark::benchmark)
  target_compile_definitions(bench_driver_latency PRIVATE
    VELMORA_PW_FIXTURE="${PROJECT_SOURCE_DIR}/tests/pipewire/pw-fixture.sh"
    VELMORA_PW_TONE="$<TARGET_FILE:velmora-pw-tone>"
    VELMORA_DRIVER="$<TARGET_FILE:velmora-driver>")
  set_target_properties(bench_driver_latency PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_driver_latency velmora-pw-tone velmora-driver)
endif()

# The velmora-driver process's CPU and wake-ups with a microphone, eight
# application streams and a recorder of the stream bus, beside the PipeWire
# daemon's own in the same run (DRIVER_CPU_S seconds, default 60).
if(TARGET velmora-driver AND TARGET velmora_audio)
  add_executable(bench_driver_cpu ${CMAKE_CURRENT_LIST_DIR}/driver_cpu_bench.cpp)
  target_link_libraries(bench_driver_cpu PRIVATE velmora_audio velmora_platform_audio Qt6::Core
    PkgConfig::PIPEWIRE benchmark::benchmark)
  target_include_directories(bench_driver_cpu PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire)
  target_compile_definitions(bench_driver_cpu PRIVATE
    VELMORA_PW_FIXTURE="${PROJECT_SOURCE_DIR}/tests/pipewire/pw-fixture.sh"
    VELMORA_PW_TONE="$<TARGET_FILE:velmora-pw-tone>"
    VELMORA_DRIVER="$<TARGET_FILE:velmora-driver>")
  set_target_properties(bench_driver_cpu PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_driver_cpu velmora-pw-tone velmora-driver)
endif()

# Gaps of a tone played through FENRO Output beside the same tone played to
# the sound card directly, paired runs alternating on a private PipeWire
# server (DROPOUT_RUN_S seconds a run, default 60; DROPOUT_PAIRS, default 10),
# with the machine's own stalls beside them.
if(TARGET velmora-driver)
  if(NOT TARGET velmora-pw-tone)
    add_executable(velmora-pw-tone ${PROJECT_SOURCE_DIR}/tests/pipewire/pw_tone.cpp)
    target_link_libraries(velmora-pw-tone PRIVATE PkgConfig::PIPEWIRE)
  endif()
  add_executable(bench_driver_dropouts ${CMAKE_CURRENT_LIST_DIR}/driver_dropouts_bench.cpp)
  target_link_libraries(bench_driver_dropouts PRIVATE Qt6::Core benchmark::benchmark)
  target_include_directories(bench_driver_dropouts PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire)
  target_compile_definitions(bench_driver_dropouts PRIVATE
    VELMORA_PW_FIXTURE="${PROJECT_SOURCE_DIR}/tests/pipewire/pw-fixture.sh"
    VELMORA_PW_TONE="$<TARGET_FILE:velmora-pw-tone>"
    VELMORA_DRIVER="$<TARGET_FILE:velmora-driver>")
  set_target_properties(bench_driver_dropouts PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_driver_dropouts velmora-pw-tone velmora-driver)
endif()
