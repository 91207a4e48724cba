# The whole program under wine, on a private X server: with a window manager;
# with wine's windows left unmanaged (wine gives the keyboard focus itself, as
# Windows does); with a second monitor left of the primary, at negative Windows
# coordinates. And the characters keys give, against the one table both
# backends share (../key_table.txt): X11 keys through wine, TranslateMessage and
# WM_CHAR. They share one wine prefix, one test at a time.
#
#   belmora_wine_runs(EXE KEY_PROBE_EXE PREFIX)
function(belmora_wine_runs exe key_probe prefix)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_test(NAME win32_banner COMMAND ${here}/wine_banner_test.sh --prefix ${prefix} ${exe})
  add_test(NAME win32_banner_unmanaged COMMAND ${here}/wine_banner_test.sh --prefix ${prefix} --unmanaged ${exe})
  add_test(NAME win32_banner_left_monitor COMMAND ${here}/wine_banner_test.sh --prefix ${prefix} --left-monitor ${exe})
  add_test(NAME win32_key_table COMMAND ${here}/../key_table_test.sh --wine ${prefix} -- ${key_probe})
  set_tests_properties(win32_banner win32_banner_unmanaged win32_banner_left_monitor win32_key_table
    PROPERTIES LABELS "x11" TIMEOUT 300 RESOURCE_LOCK belmora_wine_x11)
endfunction()
