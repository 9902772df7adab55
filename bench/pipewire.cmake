# The real capture path on a private PipeWire server beside pw-record: CPU
# ratio and added latency (VELMORA_BENCH_SECONDS of audio, default 60).
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  if(NOT TARGET velmora-pw-tone)
    add_executable(velmora-pw-tone ${PROJECT_SOURCE_DIR}/tests/pipewire/pw_tone.cpp)
    target_link_libraries(velmora-pw-tone PRIVATE PkgConfig::PIPEWIRE)
  endif()
  add_executable(bench_pw_capture ${CMAKE_CURRENT_LIST_DIR}/pw_capture_bench.cpp)
  target_link_libraries(bench_pw_capture PRIVATE velmora_audio velmora_platform_audio Qt6::Core
    PkgConfig::PIPEWIRE benchmark::benchmark rt)
  target_include_directories(bench_pw_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire)
  target_compile_definitions(bench_pw_capture PRIVATE
    VELMORA_PW_FIXTURE="${PROJECT_SOURCE_DIR}/tests/pipewire/pw-fixture.sh"
    VELMORA_PW_TONE="$<TARGET_FILE:velmora-pw-tone>")
  set_target_properties(bench_pw_capture PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_pw_capture velmora-pw-tone)
endif()
