if(TARGET velmora_platform_screenrecord)
  pkg_check_modules(GSTTEST REQUIRED IMPORTED_TARGET gstreamer-1.0)
  velmora_add_test(test_platform_screenrecorder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screenrecorder.cpp ${CMAKE_CURRENT_LIST_DIR}/DBusTestBus.h
      ${CMAKE_CURRENT_LIST_DIR}/PortalStandIn.h
    LIBS velmora_platform_screenrecord velmora_platform_notifications velmora_resources PkgConfig::GSTTEST
      Qt6::DBus Qt6::Network
    TIMEOUT 180)
  velmora_pipewire_test(test_platform_screenrecorder)
  # The application's start-up and quit with the desktop's facilities, for
  # recordings ended by a real quit.
  if(TARGET velmora_platform_desktop)
    add_executable(velmora_desktop_test_host ${PROJECT_SOURCE_DIR}/tests/app/velmora_test_host.cpp)
    target_compile_definitions(velmora_desktop_test_host PRIVATE VELMORA_DESKTOP_SESSION)
    target_link_libraries(velmora_desktop_test_host PRIVATE velmora_app_core velmora_platform_desktop)
    add_dependencies(test_platform_screenrecorder velmora_desktop_test_host)
    target_compile_definitions(test_platform_screenrecorder PRIVATE
      VELMORA_DESKTOP_TEST_HOST="$<TARGET_FILE:velmora_desktop_test_host>")
  endif()
endif()
