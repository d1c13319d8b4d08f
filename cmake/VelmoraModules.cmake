# Each folder of src/ is one static library, velmora_<folder>, built from the
# .cpp files it holds. A folder names the folders it may use; the layering is
#   app -> session -> engine -> source, mongo -> dbf, parsing -> platform -> log
# and a folder never includes a header of a folder above it.
function(velmora_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(target velmora_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    foreach(dep IN LISTS M_DEPS)
      target_link_libraries(${target} PUBLIC velmora_${dep})
    endforeach()
    target_link_libraries(${target} PUBLIC ${M_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    foreach(dep IN LISTS M_DEPS)
      target_link_libraries(${target} INTERFACE velmora_${dep})
    endforeach()
    target_link_libraries(${target} INTERFACE ${M_LIBS})
  endif()
endfunction()

# Tests of tests/<folder>/ become one GoogleTest program, velmora_<folder>_tests.
function(velmora_test_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target velmora_${name}_tests)
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE velmora_${name} velmora_test_support GTest::gmock GTest::gtest_main)
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(${target} PRIVATE velmora_${dep})
  endforeach()
  target_compile_definitions(${target} PRIVATE
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VELMORA_TEST_DATA_DIR="${VELMORA_TEST_DATA_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS ${name})
endfunction()
