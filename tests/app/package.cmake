# Builds the Debian package from this build and checks it (cpack, dpkg).
if(TARGET velmora)
  velmora_add_test(tst_package
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_package.cpp
    LIBS velmora_platform_workspace
    TIMEOUT 900)
  target_compile_definitions(tst_package PRIVATE VELMORA_VERSION="${PROJECT_VERSION}"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET velmora-driver)
    target_compile_definitions(tst_package PRIVATE VELMORA_HAS_DRIVER=1)
  endif()
  # The package holds what the build made: build it first.
  add_dependencies(tst_package velmora)
  foreach(_installed velmora-driver velmora-install-update)
    if(TARGET ${_installed})
      add_dependencies(tst_package ${_installed})
    endif()
  endforeach()
endif()
