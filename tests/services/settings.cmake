velmora_add_test(tst_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings.cpp
  LIBS velmora_services Qt6::Gui Qt6::Qml
  TIMEOUT 60)

velmora_add_test(tst_settings_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_file.cpp
  LIBS velmora_services
  TIMEOUT 120)

velmora_add_test(tst_settings_disk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_disk.cpp
  LIBS velmora_services
  TIMEOUT 120)
