# The engine's capture on the PipeWire audio system (private server fixture).
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_audio_pipewire_capture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pwcapture.cpp
    LIBS velmora_audio velmora_platform_audio
    TIMEOUT 120)
  target_include_directories(test_audio_pipewire_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire)
  velmora_pipewire_test(test_audio_pipewire_capture)
endif()
