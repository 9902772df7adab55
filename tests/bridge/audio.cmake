# Audio side of the system bridge, on the simulated audio system.
if(TARGET velmora_bridge AND TARGET velmora_platform_audio AND TARGET velmora_device_sim)
  foreach(_t IN ITEMS processing engine samplerate)
    if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/tst_bridgeaudio_${_t}.cpp)
      continue()
    endif()
    velmora_add_test(test_bridge_audio_${_t}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bridgeaudio_${_t}.cpp ${CMAKE_CURRENT_LIST_DIR}/bridgeaudio_fixture.h
      LIBS velmora_bridge velmora_platform_audio velmora_device_sim hidsim
      TIMEOUT 120)
  endforeach()
endif()

# The audio side of the bridge on the PipeWire audio system (private server).
if(TARGET velmora_bridge AND TARGET velmora_platform_audio AND TARGET velmora_device_sim)
  velmora_add_test(test_bridge_audio_pipewire
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bridgeaudio_pipewire.cpp
    LIBS velmora_bridge velmora_platform_audio velmora_device_sim hidsim
    TIMEOUT 120)
  velmora_pipewire_test(test_bridge_audio_pipewire)
endif()
