# Link stack tests. Each runs twice: against the fixed arena and against a
# build whose buffers come from malloc, where the sanitizers see overruns.
file(GLOB _razi_lib_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink/*.cpp ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink/module/*.cpp)
add_library(velmora_razi_heap STATIC EXCLUDE_FROM_ALL ${_razi_lib_sources})
target_include_directories(velmora_razi_heap PUBLIC
  ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink/module)
target_compile_definitions(velmora_razi_heap PUBLIC RAZI_EMA_USE_MALLOC)
set_target_properties(velmora_razi_heap PROPERTIES AUTOMOC OFF)

velmora_add_test(tst_razi_arena SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_razi_arena.cpp
  LIBS velmora_razi TIMEOUT 60)
foreach(_t codec response route modules peer_modules att_text advance)
  velmora_add_test(tst_razi_${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_razi_${_t}.cpp
    LIBS velmora_razi TIMEOUT 60)
  velmora_add_test(tst_razi_${_t}_heap SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_razi_${_t}.cpp
    LIBS velmora_razi_heap TIMEOUT 60)
  target_include_directories(tst_razi_${_t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_include_directories(tst_razi_${_t}_heap PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
target_include_directories(tst_razi_arena PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The fuzz target replayed over fixed inputs (libFuzzer runs it in scripts/fuzz-razi.sh).
velmora_add_test(tst_razi_fuzz_replay SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/razi_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz/replay_main.cpp
  LIBS velmora_razi_heap TIMEOUT 120)

# Two whole stacks as shared modules with hidden symbols, loaded side by side
# by one test: two nodes of the link talking to each other.
foreach(_n a b)
  add_library(razi_node_${_n} MODULE EXCLUDE_FROM_ALL ${_razi_lib_sources} ${CMAKE_CURRENT_LIST_DIR}/razi_node_api.cpp)
  target_include_directories(razi_node_${_n} PRIVATE
    ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink/module)
  target_compile_definitions(razi_node_${_n} PRIVATE RAZI_EMA_USE_MALLOC)
  target_compile_options(razi_node_${_n} PRIVATE -fvisibility=hidden)
  target_link_options(razi_node_${_n} PRIVATE -Wl,-Bsymbolic)
  set_target_properties(razi_node_${_n} PROPERTIES AUTOMOC OFF PREFIX "")
endforeach()
velmora_add_test(tst_razi_two_nodes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_razi_two_nodes.cpp
  LIBS ${CMAKE_DL_LIBS} TIMEOUT 120)
target_include_directories(tst_razi_two_nodes PRIVATE ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink ${PROJECT_SOURCE_DIR}/lib/razi/CFDLink/module)
target_compile_definitions(tst_razi_two_nodes PRIVATE
  RAZI_NODE_A="$<TARGET_FILE:razi_node_a>" RAZI_NODE_B="$<TARGET_FILE:razi_node_b>")
add_dependencies(tst_razi_two_nodes razi_node_a razi_node_b)
