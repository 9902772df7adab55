# Fuzz targets of the services, replayed over their seeds.
velmora_add_fuzz_replay(settings SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz/settings_fuzz.cpp LIBS velmora_services)
velmora_add_fuzz_replay(http_answer SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz/http_answer_fuzz.cpp LIBS velmora_services)
