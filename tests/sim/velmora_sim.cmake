if(TARGET velmora-sim)
  velmora_add_test(tst_velmora_sim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_velmora_sim.cpp
    LIBS Qt6::Core
    TIMEOUT 90)
  target_compile_definitions(tst_velmora_sim PRIVATE VELMORA_SIM_EXE="$<TARGET_FILE:velmora-sim>")
  add_dependencies(tst_velmora_sim velmora-sim)
endif()
