# The tests' private PulseAudio server (tests/audio/servidor_prueba.sh) as a CTest fixture.
#
# One shared server per build directory (a folder may ask for one apart, see below), its socket at
# ${CORVALO_SERVIDOR_AUDIO_DIR}/s. Any test that plays
# or lists sound asks for the fixture and gets PULSE_SERVER in its environment:
#
#   GoogleTest programs made with corvalo_prueba(): put the properties right after the name,
#     corvalo_prueba(prueba_x ${CORVALO_CON_SERVIDOR_AUDIO} SOURCES ... LIBS ...)
#   tests made with add_test(): after adding them,
#     corvalo_con_servidor_audio(test_a test_b ...)
#
# Sinks: corvalo_prueba_s16 (s16le 44100 Hz stereo, default), corvalo_prueba_f32 (float32le 48000 Hz),
# corvalo_prueba_s24 (s24le 48000 Hz), ids "pulse:<name>". Tests run in parallel on the one server:
# a test that records what it plays should play on a sink of its own (corvalo::prueba::SumideroPropio
# in tests/audio/sumidero_propio.h) so that it hears no other test. The recording and measuring
# helpers (tests/audio/grabacion.h) are the library corvalo_prueba_audio.
#
# Shell scripts outside CTest start their own server with
#   export "$(tests/audio/servidor_prueba.sh start DIR)"  ...  tests/audio/servidor_prueba.sh stop DIR
# or run one command beside it: tests/audio/servidor_prueba.sh con DIR CMD ARGS...
set(CORVALO_SERVIDOR_AUDIO_SCRIPT ${PROJECT_SOURCE_DIR}/tests/audio/servidor_prueba.sh)
# The server's socket takes a queue of 128 pending connections (tests/audio/cola_amplia.c).
set(CORVALO_COLA_AMPLIA CORVALO_COLA_AMPLIA=$<TARGET_FILE:corvalo_cola_amplia>)

# Makes the server fixture named `fixture` (its folder ${CMAKE_BINARY_DIR}/<fixture>) and sets, in
# the calling scope, the variables that the tests of that scope use to ask for it. PulseAudio takes
# at most 64 clients, so the folders whose tests hold many connections at once (the engine's) get a
# server of their own with corvalo_servidor_audio_aparte(); the rest share the first one.
macro(corvalo_servidor_audio fixture)
  set(CORVALO_FIXTURE_SERVIDOR_AUDIO ${fixture})
  set(CORVALO_SERVIDOR_AUDIO_DIR ${CMAKE_BINARY_DIR}/${fixture})
  set(CORVALO_PULSE_SERVER "unix:${CORVALO_SERVIDOR_AUDIO_DIR}/s")
  # Properties of a test that uses the server: the fixture, and the environment (one value per
  # property, so that they pass unchanged through gtest_discover_tests).
  set(CORVALO_ENTORNO_SERVIDOR_AUDIO ENVIRONMENT PULSE_SERVER=${CORVALO_PULSE_SERVER})
  if(CORVALO_SANITIZAR MATCHES "thread")
    # What ThreadSanitizer cannot see inside libpulse (tests/audio/tsan_pulse.supp).
    list(APPEND CORVALO_ENTORNO_SERVIDOR_AUDIO ENVIRONMENT_MODIFICATION
         "TSAN_OPTIONS=set:halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/audio/tsan_pulse.supp")
  endif()
  set(CORVALO_CON_SERVIDOR_AUDIO FIXTURES_REQUIRED ${fixture} ${CORVALO_ENTORNO_SERVIDOR_AUDIO})

  add_test(NAME ${fixture}_iniciar
    COMMAND ${CMAKE_COMMAND} -E env ${CORVALO_COLA_AMPLIA}
            ${CORVALO_SERVIDOR_AUDIO_SCRIPT} start ${CORVALO_SERVIDOR_AUDIO_DIR})
  set_tests_properties(${fixture}_iniciar PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 30)
  add_test(NAME ${fixture}_parar COMMAND ${CORVALO_SERVIDOR_AUDIO_SCRIPT} stop ${CORVALO_SERVIDOR_AUDIO_DIR})
  set_tests_properties(${fixture}_parar PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 30)
endmacro()

# A server of their own for the tests of the calling folder, apart from the shared one.
macro(corvalo_servidor_audio_aparte clave)
  corvalo_servidor_audio(servidor_audio_${clave})
endmacro()

corvalo_servidor_audio(servidor_audio)

function(corvalo_con_servidor_audio)
  foreach(prueba IN LISTS ARGN)
    set_property(TEST ${prueba} APPEND PROPERTY FIXTURES_REQUIRED ${CORVALO_FIXTURE_SERVIDOR_AUDIO})
    set_property(TEST ${prueba} APPEND PROPERTY ENVIRONMENT PULSE_SERVER=${CORVALO_PULSE_SERVER})
    if(CORVALO_SANITIZAR MATCHES "thread")
      set_property(TEST ${prueba} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "TSAN_OPTIONS=set:halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/audio/tsan_pulse.supp")
    endif()
  endforeach()
endfunction()
