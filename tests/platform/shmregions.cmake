# The microphones' regions against other users, odd files and a full region
# folder (a second user made with useradd, a private folder through unshare: root).
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_platform_shmregions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shmregions.cpp
    LIBS velmora_audio velmora_platform_audio
    TIMEOUT 180)
  target_include_directories(test_platform_shmregions PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
endif()

# The microphone ring's reader and its parts, on real regions in simulated time.
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_platform_ringreader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ringreader.cpp
    LIBS velmora_audio velmora_platform_audio
    TIMEOUT 300)
endif()
