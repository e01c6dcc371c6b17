# Used by tools/fuzz.sh as CMAKE_PROJECT_INCLUDE while the top-level
# CMakeLists.txt does not add tests/fuzz itself: reads it once the top level is done.
cmake_language(DEFER CALL include ${CMAKE_SOURCE_DIR}/tests/fuzz/CMakeLists.txt)
