if(TARGET velmora_platform_audio)
  velmora_add_test(test_platform_audio
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_simaudio.cpp
    LIBS velmora_platform_audio
    TIMEOUT 600)
endif()

if(TARGET velmora_platform_audio)
  velmora_add_test(test_platform_pipewire
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pwaudio.cpp ${PROJECT_SOURCE_DIR}/tests/common/AllocationCounter.cpp
    LIBS velmora_platform_audio
    TIMEOUT 180)
  target_include_directories(test_platform_pipewire PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire
    ${PROJECT_SOURCE_DIR}/tests/common)
  velmora_pipewire_test(test_platform_pipewire)
  # An application forcing the rate that ends without its quit.
  add_executable(velmora-pw-force-rate ${PROJECT_SOURCE_DIR}/tests/pipewire/pw_force_rate.cpp)
  target_link_libraries(velmora-pw-force-rate PRIVATE velmora_platform_audio Qt6::Core)
  add_dependencies(test_platform_pipewire velmora-pw-force-rate)
  target_compile_definitions(test_platform_pipewire PRIVATE VELMORA_FORCE_RATE="$<TARGET_FILE:velmora-pw-force-rate>")
  if(TARGET velmora-driver)
    target_compile_definitions(test_platform_pipewire PRIVATE VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>")
    add_dependencies(test_platform_pipewire velmora-driver)
  endif()
  velmora_add_test(test_platform_driverchannel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_driverchannel.cpp
    LIBS velmora_platform_audio
    TIMEOUT 120)
endif()

if(TARGET velmora-driver AND TARGET velmora_audio AND TARGET velmora_bridge AND TARGET velmora_device_sim)
  velmora_add_test(test_platform_pwdriver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pwdriver.cpp
    LIBS velmora_bridge velmora_audio velmora_platform_audio velmora_device_sim hidsim
    TIMEOUT 1500)
  target_include_directories(test_platform_pwdriver PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire
    ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_definitions(test_platform_pwdriver PRIVATE
    VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>"
    VELMORA_SANDBOXED_PLAY="$<TARGET_FILE:velmora-pw-sandboxed-play>")
  add_dependencies(test_platform_pwdriver velmora-driver velmora-pw-sandboxed-play)
  velmora_pipewire_test(test_platform_pwdriver)
endif()

# The driver's process thread under the allocation counter (its core in the test).
if(TARGET velmora_driver_core AND TARGET velmora_audio)
  velmora_add_test(test_platform_pwdriver_alloc
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pwdriver_alloc.cpp ${PROJECT_SOURCE_DIR}/tests/common/AllocationCounter.cpp
    LIBS velmora_driver_core velmora_audio
    TIMEOUT 240)
  target_include_directories(test_platform_pwdriver_alloc PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire
    ${PROJECT_SOURCE_DIR}/tests/common)
  velmora_pipewire_test(test_platform_pwdriver_alloc)
endif()

# The driver's mixer serving both buses, without a server.
if(TARGET velmora_driver_core)
  velmora_add_test(test_platform_drivermixer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_drivermixer.cpp
    LIBS velmora_driver_core
    TIMEOUT 60)
endif()

# The driver's graph model and monitor target choice, without a server.
if(TARGET velmora_driver_core)
  velmora_add_test(test_platform_drivergraph
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_drivergraph.cpp
    LIBS velmora_driver_core
    TIMEOUT 60)
endif()

# One driver per channel, with the first one held back by strace.
if(TARGET velmora-driver)
  velmora_add_test(test_platform_driverlock
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_driverlock.cpp
    LIBS Qt6::Core
    TIMEOUT 180)
  target_compile_definitions(test_platform_driverlock PRIVATE VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>")
  add_dependencies(test_platform_driverlock velmora-driver)
  velmora_pipewire_test(test_platform_driverlock)
endif()
