# Also run under ThreadSanitizer by scripts/tsan.sh (in CI).
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_audio_router
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_router.cpp
    LIBS velmora_audio velmora_platform_audio velmora_platform_power
    TIMEOUT 180)
  target_include_directories(test_audio_router PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()
