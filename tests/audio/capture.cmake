if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_audio_capture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capture.cpp
    LIBS velmora_audio velmora_platform_audio
    TIMEOUT 180)
endif()
