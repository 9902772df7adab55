# Fuzz targets of the upgrade code, replayed over their seeds.
velmora_add_fuzz_replay(link_upgrade SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz/link_upgrade_fuzz.cpp LIBS velmora_upgrade_sim)
velmora_add_fuzz_replay(boot_answer SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz/boot_answer_fuzz.cpp LIBS velmora_upgrade_sim)
