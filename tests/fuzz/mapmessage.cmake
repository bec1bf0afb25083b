velorix_fuzz(mapmessage mapmessage_fuzz.cpp velorix_client)
# The thing-type file and message pieces the tests use (header-only).
target_include_directories(fuzz_target_mapmessage PRIVATE ${CMAKE_SOURCE_DIR}/tests)
if(VELORIX_FUZZ)
  target_include_directories(fuzz_mapmessage PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
