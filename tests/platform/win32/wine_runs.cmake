# The whole program under wine, on a private X server: with a window manager;
# with wine's windows left unmanaged (wine gives the keyboard focus itself, as
# Windows does); with a second monitor left of the primary, at negative Windows
# coordinates. And the characters keys give, against the one table both
# backends share (../key_table.txt): X11 keys through wine, TranslateMessage and
# WM_CHAR. They share one wine prefix, one test at a time.
#
#   belmora_wine_runs(EXE KEY_PROBE_EXE PREFIX)
# Which of the three runs: the wine of this release's row of scripts/lib/releases.sh.
function(belmora_wine_runs exe key_probe prefix)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  execute_process(
    COMMAND bash -c "source '${PROJECT_SOURCE_DIR}/scripts/lib/releases.sh' && release_field \"$(release_current)\" runs"
    OUTPUT_VARIABLE runs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(runs UNIX_COMMAND "${runs}")
  set(tests win32_key_table)
  foreach(run ${runs})
    if(run STREQUAL "managed")
      add_test(NAME win32_banner COMMAND ${here}/wine_banner_test.sh --prefix ${prefix} ${exe})
      list(APPEND tests win32_banner)
    else()
      string(REPLACE "-" "_" name win32_banner_${run})
      add_test(NAME ${name} COMMAND ${here}/wine_banner_test.sh --prefix ${prefix} --${run} ${exe})
      list(APPEND tests ${name})
    endif()
  endforeach()
  add_test(NAME win32_key_table COMMAND ${here}/../key_table_test.sh --wine ${prefix} -- ${key_probe})
  set_tests_properties(${tests} PROPERTIES LABELS "x11" TIMEOUT 300 RESOURCE_LOCK belmora_wine_x11)
endfunction()
