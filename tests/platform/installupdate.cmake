# The update's privileged helper as pkexec starts it, with stand-ins for
# pkexec and the package manager and the real debsig-verify over the
# update key's policy.
if(TARGET velmora-install-update AND TARGET velmora_platform_process)
  velmora_add_test(test_platform_installupdate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installupdate.cpp
    LIBS velmora_platform_process
    TIMEOUT 240)
  target_include_directories(test_platform_installupdate PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_definitions(test_platform_installupdate PRIVATE
    VELMORA_DEBSIG_LAYOUT="${PROJECT_SOURCE_DIR}/resources/linux/debsig/debsig-layout.sh"
    VELMORA_HELPER_BUILT="$<TARGET_FILE:velmora-install-update>")
  add_dependencies(test_platform_installupdate velmora-install-update)
endif()
