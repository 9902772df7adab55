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
  velmora_add_test(test_platform_driverchannel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_driverchannel.cpp
    LIBS velmora_platform_audio
    TIMEOUT 60)
endif()

if(TARGET velmora-driver AND TARGET velmora_audio)
  velmora_add_test(test_platform_pwdriver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pwdriver.cpp
    LIBS velmora_audio velmora_platform_audio
    TIMEOUT 240)
  target_compile_definitions(test_platform_pwdriver PRIVATE
    VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>")
  add_dependencies(test_platform_pwdriver velmora-driver)
  velmora_pipewire_test(test_platform_pwdriver)
endif()
