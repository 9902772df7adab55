if(TARGET velmora_platform_screenrecord)
  pkg_check_modules(GSTTEST REQUIRED IMPORTED_TARGET gstreamer-1.0)
  velmora_add_test(test_platform_screenrecorder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screenrecorder.cpp ${CMAKE_CURRENT_LIST_DIR}/DBusTestBus.h
      ${CMAKE_CURRENT_LIST_DIR}/PortalStandIn.h
    LIBS velmora_platform_screenrecord velmora_platform_notifications PkgConfig::GSTTEST Qt6::DBus
    TIMEOUT 180)
  velmora_pipewire_test(test_platform_screenrecorder)
endif()
