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
  velmora_pipewire_test(test_platform_pipewire)
endif()
