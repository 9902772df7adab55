# The private PipeWire server of the tests (pw-fixture.sh). A test joins it
# with velmora_pipewire_test(<name>): the server is started before and
# stopped after the tests that need it, which run one at a time and get its
# environment (see the top of pw-fixture.sh for the variables). They run
# alone: audio paced by the server's clock must not compete with the other
# tests for the CPU (CI has two cores).
add_executable(velmora-pw-tone ${CMAKE_CURRENT_LIST_DIR}/pw_tone.cpp)
target_link_libraries(velmora-pw-tone PRIVATE PkgConfig::PIPEWIRE)
add_executable(velmora-pw-sandboxed-play ${CMAKE_CURRENT_LIST_DIR}/pw_sandboxed_play.cpp)
target_link_libraries(velmora-pw-sandboxed-play PRIVATE PkgConfig::PIPEWIRE)

set(VELMORA_PW_FIXTURE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pw-fixture.sh)
set(VELMORA_PW_FIXTURE_DIR ${PROJECT_BINARY_DIR}/pipewire-fixture)
set(VELMORA_PW_ENV
  PIPEWIRE_RUNTIME_DIR=${VELMORA_PW_FIXTURE_DIR}/runtime
  PIPEWIRE_REMOTE=pipewire-0
  DBUS_SESSION_BUS_ADDRESS=unix:path=${VELMORA_PW_FIXTURE_DIR}/runtime/bus
  VELMORA_PW_FIXTURE_SCRIPT=${VELMORA_PW_FIXTURE_SCRIPT}
  VELMORA_PW_FIXTURE_DIR=${VELMORA_PW_FIXTURE_DIR}
  VELMORA_PW_MIC_NAME=velmora.test.usb-mic
  "VELMORA_PW_MIC_DESCRIPTION=USB Mic"
  VELMORA_PW_SPEAKERS_NAME=velmora.test.speakers
  VELMORA_PW_SPEAKERS_DESCRIPTION=Speakers)

add_test(NAME pipewire_fixture_start
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../isolate.sh ${VELMORA_PW_FIXTURE_SCRIPT} start
          ${VELMORA_PW_FIXTURE_DIR} $<TARGET_FILE:velmora-pw-tone>)
add_test(NAME pipewire_fixture_stop
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../isolate.sh ${VELMORA_PW_FIXTURE_SCRIPT} stop ${VELMORA_PW_FIXTURE_DIR})
set_tests_properties(pipewire_fixture_start PROPERTIES FIXTURES_SETUP pipewire TIMEOUT 120
  ENVIRONMENT "${VELMORA_PW_ENV}")
set_tests_properties(pipewire_fixture_stop PROPERTIES FIXTURES_CLEANUP pipewire TIMEOUT 60
  ENVIRONMENT "${VELMORA_PW_ENV}")

function(velmora_pipewire_test name)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED pipewire RESOURCE_LOCK pipewire RUN_SERIAL TRUE)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${VELMORA_PW_ENV})
endfunction()

# The fixture itself: both devices, the defaults, unplugging and plugging the mic.
add_test(NAME pipewire_fixture_check
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../isolate.sh ${CMAKE_CURRENT_LIST_DIR}/fixture-check.sh)
set_tests_properties(pipewire_fixture_check PROPERTIES TIMEOUT 120)
velmora_pipewire_test(pipewire_fixture_check)
