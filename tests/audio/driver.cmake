if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_audio_driver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_driverinterface.cpp
    LIBS velmora_audio velmora_platform_audio
    TIMEOUT 120)
  target_include_directories(test_audio_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()
