# The replay of every kept crash input, in the normal build: one program
# with every fuzz target's body, and one CTest test per target that feeds it
# the files of fuzz/regressions/NAME/.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)

kobune_fuzz_targets(kobune_fuzz_names)
set(kobune_fuzz_sources)
foreach(name ${kobune_fuzz_names})
  list(APPEND kobune_fuzz_sources ${KOBUNE_FUZZ_DIR}/${name}_fuzz.cpp)
endforeach()
add_executable(fuzz_replay ${KOBUNE_FUZZ_DIR}/replay_main.cpp ${KOBUNE_FUZZ_DIR}/fuzz_target.cpp
                           ${kobune_fuzz_sources})
kobune_fuzz_link(fuzz_replay ${kobune_fuzz_names})
kobune_warnings(fuzz_replay)
foreach(name ${kobune_fuzz_names})
  add_test(NAME fuzz_replay.${name}
           COMMAND fuzz_replay ${name} ${KOBUNE_FUZZ_DIR}/regressions/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit TIMEOUT 120)
endforeach()
