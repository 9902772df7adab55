# The update-signing key's debsig-verify policy and keyring, as the build
# makes them, against packages signed with debsigs.
if(TARGET velmora_platform_codesign)
  velmora_add_test(test_platform_debsig
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_debsig.cpp
    LIBS velmora_platform_codesign
    TIMEOUT 180)
  target_include_directories(test_platform_debsig PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_definitions(test_platform_debsig PRIVATE
    VELMORA_DEBSIG_LAYOUT="${PROJECT_SOURCE_DIR}/resources/linux/debsig/debsig-layout.sh")
endif()
