if(TARGET velmora_audio)
  velmora_add_test(test_audio_filters
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_biquadfilter.cpp
    LIBS velmora_audio
    TIMEOUT 60)
endif()
