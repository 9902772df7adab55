if(TARGET velmora_platform_workspace)
  velmora_add_test(test_platform_workspace_desktop
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workspace_desktop.cpp
    LIBS velmora_platform_workspace velmora_platform_process
    TIMEOUT 60)
endif()
