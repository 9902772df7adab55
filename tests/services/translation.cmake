# Switching languages against small catalogues of known content, compiled
# with lrelease into ":/translations" of the test (de_DE deliberately absent).
velmora_add_test(tst_translation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_translation.cpp
  LIBS velmora_services Qt6::Qml Qt6::Gui
  TIMEOUT 120)
set(_fixture_ts
  ${CMAKE_CURRENT_LIST_DIR}/translation_fixtures/VEXOVelmora_en_US.ts
  ${CMAKE_CURRENT_LIST_DIR}/translation_fixtures/VEXOVelmora_ja_JP.ts
  ${CMAKE_CURRENT_LIST_DIR}/translation_fixtures/VEXOVelmora_zh_CN.ts)
set_source_files_properties(${_fixture_ts} PROPERTIES
  OUTPUT_LOCATION ${CMAKE_CURRENT_BINARY_DIR}/translation_fixtures)
qt_add_lrelease(tst_translation TS_FILES ${_fixture_ts} QM_FILES_OUTPUT_VARIABLE _fixture_qm)
qt_add_resources(tst_translation "translation_fixtures" PREFIX "/translations"
  BASE ${CMAKE_CURRENT_BINARY_DIR}/translation_fixtures FILES ${_fixture_qm})

# The application's own nine catalogues, as the application links them.
velmora_add_test(tst_translation_catalogues
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_translation_catalogues.cpp
  LIBS velmora_services velmora_resources Qt6::Qml Qt6::Gui
  TIMEOUT 120)
