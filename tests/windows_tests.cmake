# The test programs that also run on Windows (under Wine in the suite):
# those whose fixtures exist there. Tests that need pseudo-terminals, fork
# or /proc stay Linux-only; serial links on Windows are covered by the
# end-to-end downloads over Wine's COM mapping (tests/win32/e2e_download).
set(LORVANE_WINDOWS_TESTS
  error_text_test
  frame_codec_test
  globals_test
  held_image_test
  ihex_test
  json_test
  pack_test
  sim_unit_test
  sync_test
  util_bytes_test
  clock_test
  path_list_test
  util_text_test)
