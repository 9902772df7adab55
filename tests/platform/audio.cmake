if(TARGET velmora_platform_audio)
  velmora_add_test(test_platform_audio
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_simaudio.cpp
    LIBS velmora_platform_audio
    TIMEOUT 120)
endif()

if(TARGET velmora_platform_audio)
  velmora_add_test(test_platform_pipewire
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pwaudio.cpp
    LIBS velmora_platform_audio
    TIMEOUT 180)
  target_include_directories(test_platform_pipewire PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire)
  velmora_pipewire_test(test_platform_pipewire)
endif()
