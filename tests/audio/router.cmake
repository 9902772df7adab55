# ThreadSanitizer run of these tests (not part of CI: it needs a separate
# build of the tree):
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#     -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
#     -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
#   cmake --build build-tsan --target test_audio_router test_audio_driver test_audio_queue
#   TSAN_OPTIONS="suppressions=$PWD/tests/audio/tsan.supp halt_on_error=1" \
#     ctest --test-dir build-tsan -R "test_audio_(router|driver|queue)" --output-on-failure
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  velmora_add_test(test_audio_router
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_router.cpp
    LIBS velmora_audio velmora_platform_audio velmora_platform_power
    TIMEOUT 180)
endif()
