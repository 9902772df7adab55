# Message bus, configuration manager and interface device manager.
if(TARGET velmora_mediacontrolsplugin)
  function(velmora_add_spine_test name dir)
    velmora_add_test(${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/spine/tst_spine_main.cpp
              ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
      LIBS Qt6::QuickTest Qt6::Quick Qt6::Qml velmora_services velmora_mediacontrolsplugin velmora_mediacontrols
      TIMEOUT 120)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ui/common)
    target_compile_definitions(${name} PRIVATE
      QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/spine/${dir}")
  endfunction()

  velmora_add_spine_test(tst_messagebus bus)
  velmora_add_spine_test(tst_configmgr config)
  velmora_add_spine_test(tst_hiddevicemgr device)

  # The same manager over the real device manager and a simulated microphone.
  if(TARGET velmora_device_sim AND TARGET velmora_sim_mic)
    velmora_add_test(tst_spine_devicelink
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/spine/tst_spine_link_main.cpp
              ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
      LIBS Qt6::QuickTest Qt6::Quick Qt6::Qml velmora_services velmora_mediacontrolsplugin
           velmora_mediacontrols velmora_device_sim velmora_sim_mic hidsim
      TIMEOUT 120)
    target_include_directories(tst_spine_devicelink PRIVATE ${PROJECT_SOURCE_DIR}/tests/ui/common)
    target_compile_definitions(tst_spine_devicelink PRIVATE
      QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/spine/link")
  endif()
endif()
