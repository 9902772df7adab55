# HID report framing into the link stack, replayed over its seeds.
velmora_add_fuzz_replay(hid_report SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz/hid_report_fuzz.cpp
  LIBS velmora_razi_heap Qt6::Core INCLUDES ${PROJECT_SOURCE_DIR}/device)
