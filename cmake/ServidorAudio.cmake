# The tests' private PulseAudio server (tests/audio/servidor_prueba.sh) as a CTest fixture.
#
# One server per build directory, its socket at ${CORVALO_SERVIDOR_AUDIO_DIR}/s. Any test that plays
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
set(CORVALO_SERVIDOR_AUDIO_DIR ${CMAKE_BINARY_DIR}/servidor_audio)
set(CORVALO_PULSE_SERVER "unix:${CORVALO_SERVIDOR_AUDIO_DIR}/s")
# The server's socket takes a queue of 128 pending connections (tests/audio/cola_amplia.c).
set(CORVALO_COLA_AMPLIA CORVALO_COLA_AMPLIA=$<TARGET_FILE:corvalo_cola_amplia>)
# Properties of a test that uses the server: the fixture, and the environment (one value per
# property, so that they pass unchanged through gtest_discover_tests).
set(CORVALO_ENTORNO_SERVIDOR_AUDIO ENVIRONMENT PULSE_SERVER=${CORVALO_PULSE_SERVER})
if(CORVALO_SANITIZAR MATCHES "thread")
  # What ThreadSanitizer cannot see inside libpulse (tests/audio/tsan_pulse.supp).
  list(APPEND CORVALO_ENTORNO_SERVIDOR_AUDIO ENVIRONMENT_MODIFICATION
       "TSAN_OPTIONS=set:halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/audio/tsan_pulse.supp")
endif()
set(CORVALO_CON_SERVIDOR_AUDIO FIXTURES_REQUIRED servidor_audio ${CORVALO_ENTORNO_SERVIDOR_AUDIO})

add_test(NAME servidor_audio_iniciar
  COMMAND ${CMAKE_COMMAND} -E env ${CORVALO_COLA_AMPLIA}
          ${CORVALO_SERVIDOR_AUDIO_SCRIPT} start ${CORVALO_SERVIDOR_AUDIO_DIR})
set_tests_properties(servidor_audio_iniciar PROPERTIES FIXTURES_SETUP servidor_audio TIMEOUT 30)
add_test(NAME servidor_audio_parar COMMAND ${CORVALO_SERVIDOR_AUDIO_SCRIPT} stop ${CORVALO_SERVIDOR_AUDIO_DIR})
set_tests_properties(servidor_audio_parar PROPERTIES FIXTURES_CLEANUP servidor_audio TIMEOUT 30)

function(corvalo_con_servidor_audio)
  foreach(prueba IN LISTS ARGN)
    set_property(TEST ${prueba} APPEND PROPERTY FIXTURES_REQUIRED servidor_audio)
    set_property(TEST ${prueba} APPEND PROPERTY ENVIRONMENT PULSE_SERVER=${CORVALO_PULSE_SERVER})
    if(CORVALO_SANITIZAR MATCHES "thread")
      set_property(TEST ${prueba} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "TSAN_OPTIONS=set:halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/audio/tsan_pulse.supp")
    endif()
  endforeach()
endfunction()
